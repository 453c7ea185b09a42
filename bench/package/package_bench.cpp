// TovraPkg against zip -2 / unzip and tar with gzip -2, each tool run the way
// a user runs it: a fresh process per job (TovraPkg through package_bench_run,
// which calls the exported functions), timed from outside. Rounds take the
// tools in turn, so that a drift of the machine's speed reaches all of them;
// the write-back of one job is flushed before the next starts. Prints each
// tool's median MiB/s, CPU seconds and peak memory, and TovraPkg's speed
// against each as the median of the rounds' ratios, by wall time and by CPU
// time (tar runs gzip on a second core, so its wall time hides half its work),
// on a mixed tree, on its 6,000 small files alone and on 20,000 small files;
// and the creation from 20,000 small files whose pages were dropped from the
// page cache before each run (cold), which every tool reads from the disk.
// usage: package_bench [rounds, default 5]
#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "bench_tree.h"
#include "test_support/temp_dir.h"

namespace fs = std::filesystem;

namespace {

constexpr double kMiB = 1 << 20;

struct Job {
  const char* tool;
  std::vector<std::string> argv;
  fs::path cwd;
  fs::path output;  // removed before each run: the archive, or the folder extracted into
  bool make_output_folder = false;
  fs::path evict;  // when set, a tree whose files' pages are dropped from the page cache before each run
};

// Drops the cached pages of every file below root (written back first, by
// RunOnce's syncfs), so that the next reader waits for the disk.
void EvictTree(const fs::path& root) {
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    const int fd = ::open(e.path().c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) continue;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    ::close(fd);
  }
}

struct Timing {
  std::vector<double> seconds, cpu;
  long peak_kib = 0;
};

struct RunTime {
  double wall = 0, cpu = 0;
};

// Ends the bench; the work folder goes as the stack unwinds.
[[noreturn]] void Die(const std::string& text) { throw std::runtime_error(text); }

// Runs the job once, after its output is removed and pending writes are on
// disk; answers the wall time and the CPU time (user and system) and keeps the
// peak memory of the process, each with those of any process it started and
// waited for, such as tar's gzip.
RunTime RunOnce(const Job& job, const fs::path& work, long* peak_kib) {
  fs::remove_all(job.output);
  if (job.make_output_folder) fs::create_directories(job.output);
  const int dir = ::open(work.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    ::syncfs(dir);
    ::close(dir);
  }
  if (!job.evict.empty()) EvictTree(job.evict);
  std::vector<char*> argv;
  for (const auto& a : job.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  // fork, not posix_spawn: a spawned child shares this process's memory until
  // it runs the tool, and would report this process's peak as its own.
  const auto t0 = std::chrono::steady_clock::now();
  const pid_t pid = ::fork();
  if (pid < 0) Die("cannot fork");
  if (pid == 0) {
    if (::chdir(job.cwd.c_str()) == 0) ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  struct rusage usage {};
  if (::wait4(pid, &status, 0, &usage) != pid) Die("lost " + job.argv[0]);
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) Die(std::string(job.tool) + " failed");
  *peak_kib = std::max(*peak_kib, usage.ru_maxrss);
  auto secs = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return {seconds, secs(usage.ru_utime) + secs(usage.ru_stime)};
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// The median over the rounds of the tool's time over TovraPkg's in the same round.
double MedianRatio(const std::vector<double>& tool, const std::vector<double>& ours) {
  std::vector<double> ratios;
  for (size_t r = 0; r < tool.size(); ++r) ratios.push_back(tool[r] / ours[r]);
  return Median(ratios);
}

void PrintTable(const char* what, const std::vector<Job>& jobs, const std::vector<Timing>& t, double mib) {
  std::printf("  %-16s %9s %9s %9s %12s %12s\n", what, "MiB/s", "CPU s", "peak MiB", "vs it, wall", "vs it, CPU");
  for (size_t j = 0; j < jobs.size(); ++j) {
    std::printf("    %-14s %9.1f %9.2f %9.1f", jobs[j].tool, mib / Median(t[j].seconds), Median(t[j].cpu),
                static_cast<double>(t[j].peak_kib) / 1024);
    if (j > 0)
      std::printf(" %11.2fx %11.2fx", MedianRatio(t[j].seconds, t[0].seconds), MedianRatio(t[j].cpu, t[0].cpu));
    std::printf("\n");
  }
}

std::string Megabytes(const fs::path& file) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", static_cast<double>(fs::file_size(file)) / kMiB);
  return text;
}

// Runs each job once in turn; a counted round adds its times to the job's figures.
void RunRound(const std::vector<Job>& jobs, bool counted, const fs::path& work, std::vector<Timing>& into) {
  for (size_t j = 0; j < jobs.size(); ++j) {
    const RunTime s = RunOnce(jobs[j], work, &into[j].peak_kib);
    if (counted) {
      into[j].seconds.push_back(s.wall);
      into[j].cpu.push_back(s.cpu);
    }
  }
}

// The jobs that make the archives of `tree` beside it in work.
std::vector<Job> CreateJobs(const fs::path& tree, const fs::path& work, const std::string& runner) {
  const std::string stem = (work / tree.filename()).string();
  const std::string tpk = stem + ".tpk", zip = stem + ".zip", tgz = stem + ".tgz";
  return {
      {"TovraPkg", {runner, "create", tpk, tree.string()}, work, tpk, false, {}},
      {"zip -2", {"zip", "-2", "-r", "-q", zip, "."}, tree, zip, false, {}},
      {"tar czf (-2)", {"tar", "-c", "-I", "gzip -2", "-f", tgz, "."}, tree, tgz, false, {}},
  };
}

// Creates the archives of `tree` with every tool from a cold page cache,
// `rounds` times after one round that is not counted.
void MeasureColdCreate(const char* title, const fs::path& tree, const pkgbench::TreeSize& size, const fs::path& work,
                       const std::string& runner, int rounds) {
  std::vector<Job> create = CreateJobs(tree, work, runner);
  for (Job& job : create) job.evict = tree;
  std::vector<Timing> made(create.size());
  for (int round = 0; round <= rounds; ++round) {
    RunRound(create, round > 0, work, made);
  }
  const double mib = static_cast<double>(size.bytes) / kMiB;
  std::printf("%s: %.1f MiB in %llu files, cold page cache; %d rounds, medians\n", title, mib,
              static_cast<unsigned long long>(size.files), rounds);
  PrintTable("cold create", create, made, mib);
  for (const Job& job : create) fs::remove(job.output);
}

// Creates and extracts `tree` with every tool, `rounds` times after one round
// that is not counted, and prints the figures under `title`.
void Measure(const char* title, const fs::path& tree, const pkgbench::TreeSize& size, const fs::path& work,
             const std::string& runner, int rounds) {
  const std::vector<Job> create = CreateJobs(tree, work, runner);
  const std::string tpk = create[0].output.string(), zip = create[1].output.string(), tgz = create[2].output.string();
  const fs::path out = work / "out";
  const std::vector<Job> extract = {
      {"TovraPkg", {runner, "extract", tpk, (out / "tpk").string()}, work, out / "tpk", false, {}},
      {"unzip", {"unzip", "-q", zip, "-d", (out / "zip").string()}, work, out / "zip", false, {}},
      {"tar xzf", {"tar", "-x", "-z", "-f", tgz, "-C", (out / "tgz").string()}, work, out / "tgz", true, {}},
  };
  std::vector<Timing> made(create.size()), taken(extract.size());
  for (int round = 0; round <= rounds; ++round) {
    RunRound(create, round > 0, work, made);
    RunRound(extract, round > 0, work, taken);
  }
  for (const Job& job : extract) {
    const pkgbench::TreeSize got = pkgbench::MeasureTree(job.output);
    if (got.files != size.files || got.bytes != size.bytes) Die(std::string(job.tool) + " extracted another tree");
  }
  const double mib = static_cast<double>(size.bytes) / kMiB;
  std::printf("%s: %.1f MiB in %llu files; %d rounds, medians\n", title, mib,
              static_cast<unsigned long long>(size.files), rounds);
  std::printf("  archive MiB: TovraPkg %s, zip -2 %s, tar.gz -2 %s\n", Megabytes(tpk).c_str(), Megabytes(zip).c_str(),
              Megabytes(tgz).c_str());
  PrintTable("create", create, made, mib);
  PrintTable("extract", extract, taken, mib);
  fs::remove_all(out);
  for (const auto& archive : {tpk, zip, tgz}) fs::remove(archive);
}

int Bench(int argc, char** argv) {
  const int rounds = argc > 1 ? std::atoi(argv[1]) : 5;
  if (rounds < 1 || rounds > 100) Die("rounds: 1 to 100");
  const std::string runner = (fs::read_symlink("/proc/self/exe").parent_path() / "package_bench_run").string();
  if (::access(runner.c_str(), X_OK) != 0) Die(runner + " is missing; build the target package_bench_run");
  const tovra::test::TempDir folder;
  const fs::path work = folder.path();
  const pkgbench::TreeMade made = pkgbench::MakeTree(work / "tree");
  const pkgbench::TreeSize many = pkgbench::MakeSmallTree(work / "many", 20000);
  // What the tree took is handed back, so that a forked child starts small.
  ::malloc_trim(0);
  long floor_kib = 0;
  RunOnce({"true", {"true"}, work, work / "none", false, {}}, work, &floor_kib);
  std::printf("tree: %llu small files (%.1f MiB), %llu middle-sized (%.1f MiB), %.0f MiB random and %.0f MiB text "
              "in %llu large files\n",
              static_cast<unsigned long long>(made.small.files), static_cast<double>(made.small.bytes) / kMiB,
              static_cast<unsigned long long>(made.middle.files), static_cast<double>(made.middle.bytes) / kMiB,
              static_cast<double>(made.random.bytes) / kMiB, static_cast<double>(made.text.bytes) / kMiB,
              static_cast<unsigned long long>(made.random.files + made.text.files));
  Measure("whole tree", work / "tree", made.Whole(), work, runner, rounds);
  Measure("small files alone", work / "tree" / "small", made.small, work, runner, rounds);
  Measure("20,000 small files", work / "many", many, work, runner, rounds);
  MeasureColdCreate("20,000 small files", work / "many", many, work, runner, rounds);
  std::printf("(vs it: that tool's time over TovraPkg's, wall or CPU; above 1: TovraPkg is faster. CPU time and\n"
              " peak memory count tar's gzip too; peak memory is the largest single process, and a process doing\n"
              " nothing shows %.1f MiB here.)\n",
              static_cast<double>(floor_kib) / 1024);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return Bench(argc, argv);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "package_bench: %s\n", e.what());
    return 1;
  }
}

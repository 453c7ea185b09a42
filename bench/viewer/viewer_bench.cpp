// Seeds a receive database on the station's default SQLite file with
// 1,000,000 ReceivedFiles rows over 10,000 transmissions in 300 folders (a
// fixed hash of the row number, so every run reads the same log), then, with
// the folder tree and the files list registered as in the window (offscreen):
// - a viewer opened afresh each round, from its first load until the files
//   list shows the rows of the folder the tree opens at, beside `sqlite3
//   -batch` writing the document's two queries to /dev/null, the two taking
//   turns round by round;
// - the document's full reload likewise, until its maps are full and the
//   panes have taken it;
// - polls that each bring 300 new files, some in new folders;
// - the time until the files list shows a folder chosen after all that, a
//   refill and a sort;
// and prints the medians, the ratios to the tool, the longest gap between the
// ticks of a 10 ms timer on the window thread through the reloads, polls,
// choice, refill and sort (as a share of 100 ms), the peak memory and the
// load average around the runs.
// With --pg the same log goes into a throw-away PostgreSQL cluster and the
// load runs through a PostgreSQL data source beside `psql` on the queries.
// usage: viewer_bench [rounds, default and at least 5] [--pg]
#include <QApplication>
#include <QTimer>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <vector>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "receive_db/receive_database.h"
#include "receive_db/tests/postgres_cluster.h"
#include "platform/data_sources.h"
#include "platform/home.h"
#include "test_support/station_home.h"
#include "viewer/model/record_sets.h"
#include "viewer/model/veskal_doc.h"
#include "viewer/ui/list_pane.h"
#include "viewer/ui/tree_pane.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr long kFiles = 1000000;
constexpr long kTransmissions = 10000;
constexpr long kFolders = 300;

// The queries of the document's load, without a display filter.
const std::string kQueries = std::string(tovra::viewer::kTransmissionsSelect) + ";\n" +
                             tovra::viewer::kReceivedFilesShownSelect + ";\n";

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double LoadAverage() {
  double load[1] = {0};
  return getloadavg(load, 1) == 1 ? load[0] : -1;
}

std::string Quoted(const std::string& s) { return "'" + s + "'"; }

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// The command-line tool of the backend, reading a script from a file.
struct Backend {
  std::string name;
  std::string tool;  // the command before its input

  bool Run(const std::string& script_path, const char* out) const {
    const std::string cmd = tool + " < " + Quoted(script_path) + " > " + out;
    return std::system(cmd.c_str()) == 0;
  }
};

bool WriteFile(const std::string& path, const std::string& text) {
  std::FILE* f = std::fopen(path.c_str(), "w");
  if (!f) return false;
  const bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  return std::fclose(f) == 0 && ok;
}

// One transaction; the row number is mixed by a multiplicative hash (the
// fixed seed) into folder, status and times. `local` turns seconds since
// 1970 into the backend's local date-time.
std::string SeedScript(const std::function<std::string(const std::string&)>& local) {
  const std::string h = "((i * 2654435761 + 97) % 4294967296)";
  std::string s = "BEGIN;\n";
  s += "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " +
       std::to_string(kTransmissions) + ")\n";
  s += "INSERT INTO Transmissions SELECT i, CASE WHEN " + h + " % 10 = 0 THEN 1 ELSE 2 END, 'Transmission ' || i, "
       "'/var/tovra/recv/folder' || (" + h + " % " + std::to_string(kFolders) + ") || '/main' || i || '.dat', " +
       local("1700000000 + i * 60") + ", " + local("1700000005 + i * 60") + ", " + local("1700000050 + i * 60") +
       " FROM n;\n";
  s += "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < " + std::to_string(kFiles) + ")\n";
  s += "INSERT INTO ReceivedFiles (AutoIndex, TransID, Status, FilePath, VirtualPath, RxStart, RxStop) "
       "SELECT i, 1 + (i - 1) / " + std::to_string(kFiles / kTransmissions) + ", CASE WHEN " + h +
       " % 20 = 0 THEN 1 ELSE 2 END, "
       "'/var/tovra/recv/folder' || (" + h + " % " + std::to_string(kFolders) + ") || '/file' || i || '.dat', "
       "'folder' || (" + h + " % " + std::to_string(kFolders) + ") || '/file' || i || '.dat', " +
       local("1700000000 + i * 3 + " + h + " % 60") + ", " + local("1700000030 + i * 3 + " + h + " % 60") +
       " FROM n;\n";
  s += "COMMIT;\n";
  return s;
}

// A 10 ms timer on the interface thread that keeps the longest gap between
// its ticks while the events are run; not while the tool runs, which holds
// the interface thread itself.
class TickGaps {
 public:
  TickGaps() {
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      const auto now = Clock::now();
      longest_ = std::max(longest_, std::chrono::duration<double>(now - last_).count());
      last_ = now;
    });
    timer_.start(10);
  }
  double longest() const { return longest_; }
  void Pause() { timer_.stop(); }
  void Resume() {
    last_ = Clock::now();
    timer_.start(10);
  }

 private:
  QTimer timer_;
  Clock::time_point last_ = Clock::now();
  double longest_ = 0;
};

// Runs the interface thread's events until done answers true.
void RunEventsUntil(const std::function<bool()>& done) {
  while (!done()) QApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Runs the events while the document works off its queue, as the window would.
void RunEventsUntilIdle(tovra::viewer::CVeskalDoc& doc) {
  std::atomic<bool> idle{false};
  std::thread waiter([&] {
    doc.WaitUntilIdle();
    idle = true;
  });
  RunEventsUntil([&] { return idle.load(); });
  waiter.join();
}

// The document with the folder tree and the files list registered and shown,
// as the window has them.
struct Viewer {
  Viewer() : tree(doc), pane(doc) {
    tree.resize(200, 600);
    pane.resize(800, 600);
    tree.show();
    pane.show();
    tree.OnInitialUpdate();
    pane.OnInitialUpdate();
  }
  tovra::viewer::CVeskalDoc doc;
  tovra::viewer::CTreePane tree;
  tovra::viewer::ExploreFilesListPane pane;
};

// The receive data source on the cluster, in the station's own odbc.ini;
// the schedule source stays the default.
bool UsePostgres(const tovra::test::PostgresCluster& cluster) {
  const std::string driver = TOVRA_POSTGRES_ODBC_DRIVER;
  if (driver.empty()) {
    std::fprintf(stderr, "the PostgreSQL ODBC driver is not installed (odbc-postgresql)\n");
    return false;
  }
  return WriteFile(tovra::StationOdbcIniPath(),
                   std::string("[") + tovra::kReceiveDataSource + "]\nDriver=" + driver + "\nServername=" +
                       cluster.SocketDir() + "\nPort=" + std::to_string(cluster.Port()) + "\nDatabase=" +
                       cluster.Database() + "\nUsername=" + cluster.User() + "\n\n");
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 5;
  bool pg = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--pg")
      pg = true;
    else
      rounds = std::max(5, std::atoi(argv[i]));
  }
  // A station of the run's own, the user's settings included; removed on every way out.
  const tovra::test::StationHome station;
  const fs::path home = station.home();
  fs::create_directories(home);

  std::unique_ptr<tovra::test::PostgresCluster> cluster;
  Backend backend{"sqlite3 -batch", "sqlite3 -batch " + Quoted((home / "db" / "TovraReceive.db").string())};
  std::function<std::string(const std::string&)> local = [](const std::string& seconds) {
    return "datetime(" + seconds + ", 'unixepoch', 'localtime')";
  };
  if (pg) {
    const std::string bin = tovra::test::PostgresCluster::FindBinaries();
    if (bin.empty()) {
      std::fprintf(stderr, "PostgreSQL is not installed (no /usr/lib/postgresql/*/bin/initdb)\n");
      return 1;
    }
    cluster = std::make_unique<tovra::test::PostgresCluster>();
    if (!cluster->Start(bin)) {
      std::fprintf(stderr, "the PostgreSQL cluster cannot be started: %s\n", cluster->Error().c_str());
      return 1;
    }
    fs::create_directories(home / "etc");
    if (!UsePostgres(*cluster)) return 1;
    backend = {"psql", "psql -X -q -A -t -v ON_ERROR_STOP=1 -h " + Quoted(cluster->SocketDir()) + " -p " +
                           std::to_string(cluster->Port()) + " -U " + cluster->User() + " -d " + cluster->Database()};
    local = [](const std::string& seconds) { return "to_timestamp(" + seconds + ")::timestamp"; };
  }
  if (!tovra::PrepareStationDataSources()) {
    std::fprintf(stderr, "cannot prepare the data sources under %s\n", home.c_str());
    return 1;
  }
  {
    tovra::ReceiveDatabase tables;  // makes the tables, then closes
    if (!tables.Get()) {
      std::fprintf(stderr, "cannot open the receive database\n");
      return 1;
    }
  }
  const std::string seed = (home / "seed.sql").string();
  const std::string queries = (home / "queries.sql").string();
  if (!WriteFile(seed, SeedScript(local)) || !WriteFile(queries, kQueries)) return 1;
  auto t0 = Clock::now();
  if (!backend.Run(seed, "/dev/null")) {
    std::fprintf(stderr, "seeding failed\n");
    return 1;
  }
  std::printf("seeded %ld files over %ld transmissions in %.2f s\n", kFiles, kTransmissions, Seconds(t0));

  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  int qt_argc = 1;
  QApplication app(qt_argc, argv);
  std::vector<double> opens, open_tools, open_ratios, reloads, tools, ratios, tree_fresh, tree_again;
  double first_rows = 0, refill_sort = 0, gap = 0, poll_gap = 0, reload_gap = 0, choice_gap = 0;
  const double load_before = LoadAverage();
  std::size_t files = 0, transmissions = 0, listed = 0, polled = 0;
  // A viewer started afresh, round by round: from the document's first load
  // until the files list shows the rows of the folder the tree opens at,
  // beside the tool, taking turns.
  for (int i = 0; i < rounds; ++i) {
    double open = 0, tool = 0;
    for (int side = 0; side < 2; ++side) {
      t0 = Clock::now();
      if ((side + i) % 2 == 0) {
        if (!backend.Run(queries, "/dev/null")) return 1;
        tool = Seconds(t0);
        continue;
      }
      Viewer viewer;
      tovra::viewer::CVeskalDoc& doc = viewer.doc;
      tovra::viewer::ExploreFilesListPane& pane = viewer.pane;
      t0 = Clock::now();
      if (!doc.OnNewDocument()) return 1;
      RunEventsUntil([&] { return !pane.busy() && pane.table().listed() > 0; });
      open = Seconds(t0);
      RunEventsUntilIdle(doc);
    }
    opens.push_back(open);
    open_tools.push_back(tool);
    open_ratios.push_back(open / tool);
  }
  {
    Viewer viewer;
    tovra::viewer::CVeskalDoc& doc = viewer.doc;
    tovra::viewer::ExploreFilesListPane& pane = viewer.pane;
    TickGaps ticks;
    // The sides take turns, each going first every other round, so that a
    // change in the machine's speed falls on both.
    bool opened = false;
    for (int i = 0; i < rounds; ++i) {
      double reload = 0, tool = 0;
      for (int side = 0; side < 2; ++side) {
        t0 = Clock::now();
        if ((side + i) % 2 == 0) {
          ticks.Pause();
          if (!backend.Run(queries, "/dev/null")) return 1;
          tool = Seconds(t0);
          ticks.Resume();
        } else {
          TickGaps reload_ticks;
          if (!(opened ? doc.RequestReload() == 1 : doc.OnNewDocument())) return 1;
          opened = true;
          RunEventsUntilIdle(doc);
          RunEventsUntil([&] { return !pane.busy(); });
          reload = Seconds(t0);
          reload_gap = std::max(reload_gap, reload_ticks.longest());
        }
      }
      reloads.push_back(reload);
      tools.push_back(tool);
      ratios.push_back(reload / tool);
    }
    // Polls of a busy station: each brings 300 new files in new folders and
    // old ones, enough for one full refresh of the panes instead of a notice a row.
    for (int poll = 0; poll < rounds; ++poll) {
      const long first = kFiles + 1 + poll * 300L;
      const std::string add =
          "BEGIN;\nWITH RECURSIVE n(i) AS (SELECT " + std::to_string(first) + " UNION ALL SELECT i + 1 FROM n WHERE i < " +
          std::to_string(first + 299) + ")\nINSERT INTO ReceivedFiles (AutoIndex, TransID, Status, FilePath, VirtualPath, "
          "RxStart, RxStop) SELECT i, 1, 2, '/var/tovra/recv/folder' || (i % " + std::to_string(kFolders + 20) +
          ") || '/new' || i || '.dat', 'new', " + local(std::to_string(std::time(nullptr))) + ", " +
          local(std::to_string(std::time(nullptr))) + " FROM n;\n"
          // Files are read only beside a transmission the poll brings.
          "UPDATE Transmissions SET RxStop = " + local(std::to_string(std::time(nullptr))) + " WHERE TransID = 1;\n"
          "COMMIT;\n";
      const std::string add_path = (home / "poll.sql").string();
      ticks.Pause();
      if (!WriteFile(add_path, add) || !backend.Run(add_path, "/dev/null")) return 1;
      ticks.Resume();
      TickGaps poll_ticks;
      if (doc.RequestPoll() != 1) return 1;
      RunEventsUntilIdle(doc);
      // The panes take the notices the poll posted.
      for (int settle = 0; settle < 10; ++settle) QApplication::processEvents();
      RunEventsUntil([&] { return !pane.busy(); });
      poll_gap = std::max(poll_gap, poll_ticks.longest());
      polled += 300;
    }
    // The tree's rebuild on the window thread, once made anew and once after
    // only new rows (the poll's path); timed as it is, back to back, so not
    // counted as the window's stall.
    ticks.Pause();
    for (int i = 0; i < rounds; ++i) {
      tovra::viewer::CTreePane fresh(doc);
      t0 = Clock::now();
      fresh.RebuildTree();
      tree_fresh.push_back(Seconds(t0));
      t0 = Clock::now();
      fresh.RebuildTree();
      tree_again.push_back(Seconds(t0));
    }
    ticks.Resume();
    // The tree pane's choice of a folder, through the document.
    TickGaps choice_ticks;
    t0 = Clock::now();
    doc.set_selected_directory("/var/tovra/recv/folder17");
    doc.NotifyPanes(0, tovra::viewer::PANE_FILES);
    RunEventsUntil([&] { return !pane.busy() && pane.table().listed() > 0; });
    first_rows = Seconds(t0);
    listed = pane.table().listed();
    t0 = Clock::now();
    pane.Refill();
    RunEventsUntil([&] { return !pane.busy(); });
    pane.SortColumn(0);
    RunEventsUntil([&] { return !pane.busy(); });
    refill_sort = Seconds(t0);
    choice_gap = choice_ticks.longest();
    gap = ticks.longest();
    files = doc.files().Size();
    transmissions = doc.transmissions().Size();
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const double peak_mb = static_cast<double>(usage.ru_maxrss) / 1024.0;

  std::printf("maps: %zu files, %zu transmissions\n", files, transmissions);
  std::printf("%-28s %10s\n", "medians of rounds", std::to_string(rounds).c_str());
  std::printf("%-28s %9.3f s\n", "open to first screen", Median(opens));
  std::printf("%-28s %9.3f s\n", (backend.name + " > /dev/null").c_str(), Median(open_tools));
  std::printf("%-28s %9.2f (rounds %.2f to %.2f)\n", "open ratio", Median(open_ratios),
              *std::min_element(open_ratios.begin(), open_ratios.end()),
              *std::max_element(open_ratios.begin(), open_ratios.end()));
  std::printf("%-28s %9.3f s\n", "document full reload", Median(reloads));
  std::printf("%-28s %9.3f s\n", (backend.name + " > /dev/null").c_str(), Median(tools));
  std::printf("%-28s %9.2f (rounds %.2f to %.2f)\n", "ratio", Median(ratios),
              *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
  std::printf("%-28s %9.1f ms (%zu rows)\n", "files pane first rows", first_rows * 1000.0, listed);
  std::printf("%-28s %9.1f ms\n", "refill and sort", refill_sort * 1000.0);
  std::printf("%-28s %9.1f ms anew, %.1f ms again\n", "tree rebuild", Median(tree_fresh) * 1000.0,
              Median(tree_again) * 1000.0);
  std::printf("%-28s %9.1f ms, %.2f of 100 ms\n", "longest window-thread stall", gap * 1000.0, gap / 0.1);
  std::printf("%-28s %9.1f ms, %.2f of 100 ms\n", "  in reloads", reload_gap * 1000.0, reload_gap / 0.1);
  std::printf("%-28s %9.1f ms, %.2f of 100 ms\n", "  in polls", poll_gap * 1000.0, poll_gap / 0.1);
  std::printf("%-28s %9.1f ms, %.2f of 100 ms\n", "  in choice, refill and sort", choice_gap * 1000.0,
              choice_gap / 0.1);
  std::printf("%-28s %9.0f MB\n", "peak memory per 1M rows", peak_mb * 1e6 / static_cast<double>(kFiles));
  std::printf("%-28s %9.1f before, %.1f after\n", "load average", load_before, LoadAverage());
  return files == static_cast<std::size_t>(kFiles) + polled && transmissions == static_cast<std::size_t>(kTransmissions) ? 0 : 1;
}

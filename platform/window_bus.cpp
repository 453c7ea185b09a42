/*
 * Carries small fixed-size packets between threads and processes through Unix datagram sockets
 * that lie in one folder. A post is a single datagram from a throwaway socket; a send first binds
 * a reply socket, names it in the packet and waits for the reply with the same serial. Receivers
 * run MessagePort::Next, which returns posts and answers sends along the way, so a send to another
 * thread is answered only while that thread takes messages. Windows also publish an .info entry,
 * which searches read, and a process-wide map under local_mutex lets a thread call its own window
 * directly.
 */
#include "platform/window_bus.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "platform/ascii_case.h"
#include "platform/files.h"
#include "platform/home.h"

namespace tovra {
namespace {

constexpr std::uint32_t kMagic = 0x54565742;  // "TVWB"
// The range from 0xC000 to 0xFFFF has room for 16384 names.
constexpr std::uint32_t kFirstNamedMessage = 0xC000;
constexpr std::uint32_t kLastNamedMessage = 0xFFFF;
constexpr size_t kMaxMessageName = 255;

enum Kind : std::uint32_t { kPost = 1, kSend = 2, kReply = 3 };

// Travels as raw memory, so sender and receiver must agree on this layout; a datagram shorter than
// it is dropped.
struct Packet {
  std::uint32_t magic = kMagic;
  std::uint32_t kind = 0;
  std::uint32_t message = 0;
  std::uint32_t wparam = 0;
  std::uint32_t lparam = 0;
  std::uint32_t answer = 0;
  std::uint64_t serial = 0;
  // As large as a socket address path, so a path that can be bound also fits here with its
  // terminator.
  char reply_to[sizeof(sockaddr_un::sun_path)] = {};
};

std::atomic<std::uint64_t> next_serial{1};

std::string BusDir() { return RunDir() + "/windows"; }

// The explicit chmod is needed because the umask may cut the mode given at creation. The sticky
// bit keeps users from removing or renaming each other's entries. Its result is ignored, since a
// user who does not own the folder cannot change its mode.
bool EnsureBusDir() {
  if (!CreateDirectoryTree(BusDir(), 0755)) return false;
  // The windows of every user who reaches the run folder meet here, as on
  // one desktop.
  chmod(BusDir().c_str(), 01777);
  return true;
}

bool MakeAddress(const std::string& path, sockaddr_un& addr) {
  // One byte must remain for the terminator: with Linux's 108-byte field, a path of 107 bytes fits
  // and one of 108 is refused.
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memset(&addr, 0, sizeof addr);
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  return true;
}

// Does not block: when the receiver's queue is full, or no socket is open at the path, the send
// fails and the caller gets false.
bool SendPacket(int fd, const std::string& path, const Packet& p) {
  sockaddr_un addr;
  if (!MakeAddress(path, addr)) return false;
  return sendto(fd, &p, sizeof p, MSG_DONTWAIT, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) ==
         static_cast<ssize_t>(sizeof p);
}

bool SendOnce(const std::string& path, const Packet& p) {
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  const bool ok = SendPacket(fd, path, p);
  close(fd);
  return ok;
}

// The process id separates processes and the counter separates calls: the third call in process
// 812 with "w" gives w812-3. The first letter matters, because IsReplyPath accepts only names
// starting with "r".
std::string UniqueName(const char* kind) {
  static std::atomic<unsigned> counter{0};
  return BusDir() + "/" + kind + std::to_string(getpid()) + "-" + std::to_string(++counter);
}

// Signal 0 only tests for existence, and EPERM means that the process exists under another user.
// Zero and negative ids are refused because kill would take them as process groups.
bool ProcessAlive(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

// Windows of this process, so that a send from the window's own thread calls
// its procedure directly instead of waiting for itself.
std::mutex local_mutex;
// Maps a window's socket path to its owner thread and procedure; hold local_mutex for each access.
std::map<std::string, std::pair<pid_t, WindowProc>>& LocalWindows() {
  static auto* windows = new std::map<std::string, std::pair<pid_t, WindowProc>>;
  return *windows;
}

// The socket of an entry is always the one beside it, whatever the entry says.
bool ReadInfo(const std::string& base, WindowRef& ref) {
  std::ifstream in(base + ".info", std::ios::binary);
  std::string pid, thread;
  ref.socket_path = base + ".sock";
  if (!std::getline(in, ref.class_name, '\0') ||
      !std::getline(in, ref.title, '\0') || !std::getline(in, pid, '\0') || !std::getline(in, thread, '\0'))
    return false;
  // Text that is no number becomes 0, which ProcessAlive then rejects.
  ref.pid = static_cast<pid_t>(std::strtol(pid.c_str(), nullptr, 10));
  ref.owner_thread = static_cast<pid_t>(std::strtol(thread.c_str(), nullptr, 10));
  return true;
}

// Answers go only to reply sockets on the bus, never to a socket elsewhere
// that a sender names.
bool IsReplyPath(const std::string& path) {
  // In the bus folder, r812-4.sock passes, while r/../x fails on the slash after the head.
  const std::string head = BusDir() + "/r";
  return path.compare(0, head.size(), head) == 0 && path.find('/', head.size()) == std::string::npos;
}

}  // namespace

pid_t CurrentThreadId() { return gettid(); }

// A name's number is its line position in the list: the first line is 0xC000, the third 0xC002.
// Lines may therefore only be appended; removing or reordering them would renumber names already
// in use.
std::uint32_t RegisterWindowMessage(const std::string& name) {
  // A line break inside a name would add a line and shift later numbers. The explicit length 3
  // keeps the NUL in the searched set.
  if (name.empty() || name.size() > kMaxMessageName || name.find_first_of(std::string("\r\n\0", 3)) != std::string::npos)
    return 0;
  if (!EnsureBusDir()) return 0;
  const std::string path = BusDir() + "/messages";
  const int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
  if (fd < 0) return 0;
  fchmod(fd, 0666);
  std::uint32_t id = 0;
  // The lock covers both the reading and the append, so two processes cannot give one number to
  // two names.
  if (flock(fd, LOCK_EX) == 0) {
    std::string all;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fd, buffer, sizeof buffer)) > 0) all.append(buffer, n);
    std::istringstream lines(all);
    std::string line;
    std::uint32_t next = kFirstNamedMessage;
    for (; std::getline(lines, line); ++next) {
      if (EqualNoCase(line, name)) {
        id = next;
        break;
      }
    }
    // After a search without a match, next is the first free number; past 0xFFFF the list is full
    // and the answer stays 0.
    if (id == 0 && next <= kLastNamedMessage) {
      // A torn last line stays one entry of its own.
      const std::string entry = (!all.empty() && all.back() != '\n' ? "\n" : "") + name + "\n";
      // A failed or partial write answers 0. What was written of a torn line still counts as an
      // entry for later callers.
      if (lseek(fd, 0, SEEK_END) >= 0 && write(fd, entry.data(), entry.size()) == static_cast<ssize_t>(entry.size()))
        id = next;
    }
    flock(fd, LOCK_UN);
  }
  close(fd);
  return id;
}

std::vector<WindowRef> FindWindows(const std::string& class_name, const std::string& title) {
  std::vector<DirEntry> entries;
  ListDirectory(BusDir(), entries);
  std::vector<WindowRef> found;
  for (const DirEntry& e : entries) {
    // The least size of 6 asks for at least one character before ".info".
    if (e.name.size() < 6 || e.name.compare(e.name.size() - 5, 5, ".info") != 0) continue;
    WindowRef ref;
    // An entry that vanished after the listing, or whose process has ended, is skipped; its files
    // are left in place.
    if (!ReadInfo(BusDir() + "/" + e.name.substr(0, e.name.size() - 5), ref) || !ProcessAlive(ref.pid)) continue;
    if (!class_name.empty() && !EqualNoCase(class_name, ref.class_name)) continue;
    if (!title.empty() && title != ref.title) continue;
    found.push_back(ref);
  }
  return found;
}

// True means that the packet was queued at the window's socket, not that the window has handled
// it.
bool PostWindowMessage(const WindowRef& window, const WindowMessage& m) {
  Packet p;
  p.kind = kPost;
  p.message = m.message;
  p.wparam = m.wparam;
  p.lparam = m.lparam;
  return SendOnce(window.socket_path, p);
}

std::size_t BroadcastWindowMessage(const WindowMessage& message) {
  std::size_t taken = 0;
  for (const WindowRef& w : FindWindows("", "")) taken += PostWindowMessage(w, message) ? 1 : 0;
  return taken;
}

bool SendWindowMessage(const WindowRef& window, const WindowMessage& m, std::int64_t timeout_ms,
                       std::uint32_t& answer) {
  // The owner thread cannot take messages while it waits here, so its own window is called
  // directly; timeout_ms does not limit that call.
  if (window.pid == getpid() && window.owner_thread == CurrentThreadId()) {
    WindowProc proc;
    {
      // The procedure is copied under the lock and called after its release, so it may itself
      // create, destroy or send to windows without deadlock.
      std::lock_guard<std::mutex> lock(local_mutex);
      auto it = LocalWindows().find(window.socket_path);
      if (it != LocalWindows().end()) proc = it->second.second;
    }
    if (!proc) return false;
    answer = proc(m);
    return true;
  }
  if (!EnsureBusDir()) return false;
  const std::string reply_path = UniqueName("r") + ".sock";
  Packet p;
  if (reply_path.size() >= sizeof p.reply_to) return false;
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_un addr;
  bool ok = MakeAddress(reply_path, addr) && bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0;
  if (ok) {
    // Sending to a Unix socket needs write permission on its file, and the answering window may
    // belong to another user.
    chmod(reply_path.c_str(), 0666);
    p.kind = kSend;
    p.message = m.message;
    p.wparam = m.wparam;
    p.lparam = m.lparam;
    p.serial = next_serial++;
    std::memcpy(p.reply_to, reply_path.c_str(), reply_path.size() + 1);
    ok = SendPacket(fd, window.socket_path, p);
  }
  bool answered = false;
  ReadableFd readable(fd);
  while (ok && !answered) {
    // Each wait gets the whole time-out again only when stray packets come in,
    // which only a misbehaving peer sends.
    if (WaitOrKilled(&readable, timeout_ms) != 0) break;
    Packet r;
    // The serial ties the answer to this request; other packets are dropped and the wait resumes.
    if (recv(fd, &r, sizeof r, MSG_DONTWAIT) == static_cast<ssize_t>(sizeof r) && r.magic == kMagic &&
        r.kind == kReply && r.serial == p.serial) {
      answer = r.answer;
      answered = true;
    }
  }
  close(fd);
  unlink(reply_path.c_str());
  return answered;
}

// The path must match the one ThreadMessageQueue::Create builds from the same thread id.
bool PostThreadMessage(pid_t thread_id, const WindowMessage& m) {
  if (thread_id <= 0) return false;
  Packet p;
  p.kind = kPost;
  p.message = m.message;
  p.wparam = m.wparam;
  p.lparam = m.lparam;
  return SendOnce(BusDir() + "/t" + std::to_string(thread_id) + ".sock", p);
}

// Runs after ~MessageWindow has removed the .info entry, so a window stops being listed before its
// socket goes.
MessagePort::~MessagePort() {
  close(fd_);
  unlink(path_.c_str());
}

int MessagePort::Bind(const std::string& path) {
  if (!EnsureBusDir()) return -1;
  sockaddr_un addr;
  if (!MakeAddress(path, addr)) {
    errno = ENAMETOOLONG;
    return -1;
  }
  const int fd = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  // bind fails on an existing file, and a reused process or thread id can meet a socket file left
  // by an ended process.
  unlink(path.c_str());
  if (bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  chmod(path.c_str(), 0666);
  return fd;
}

bool MessagePort::Next(WindowMessage& out, std::int64_t timeout_ms, const WindowProc& proc) {
  for (;;) {
    if (WaitOrKilled(this, timeout_ms) != 0) return false;
    Packet p;
    if (recv(fd_, &p, sizeof p, 0) != static_cast<ssize_t>(sizeof p) || p.magic != kMagic) continue;
    const WindowMessage m{p.message, p.wparam, p.lparam};
    if (p.kind == kPost) {
      out = m;
      return true;
    }
    if (p.kind != kSend) continue;
    Packet reply;
    reply.kind = kReply;
    reply.serial = p.serial;
    // Runs on the receiving thread while the sender waits. Without a procedure, as for thread
    // queues, the answer is 0.
    reply.answer = proc ? proc(m) : 0;
    // The bytes come from another process and may lack a terminator, so one is forced before they
    // are read as a string.
    p.reply_to[sizeof p.reply_to - 1] = '\0';
    if (IsReplyPath(p.reply_to)) SendOnce(p.reply_to, reply);
  }
}

MessageWindow::MessageWindow(int fd, std::string path, std::string info_path, WindowProc proc)
    : MessagePort(fd, std::move(path)), info_path_(std::move(info_path)), proc_(std::move(proc)) {}

// The socket is bound before the entry is published, so a window that a search finds can already
// receive. NUL is refused in both names because it separates the fields of the entry.
std::unique_ptr<MessageWindow> MessageWindow::Create(const std::string& class_name, const std::string& title,
                                                     WindowProc proc) {
  if (class_name.find('\0') != std::string::npos || title.find('\0') != std::string::npos) return nullptr;
  const std::string base = UniqueName("w");
  const int fd = Bind(base + ".sock");
  if (fd < 0) return nullptr;
  // From here the window owns the descriptor, and an early return undoes the socket and the map
  // entry through its destructor.
  std::unique_ptr<MessageWindow> window(new MessageWindow(fd, base + ".sock", base + ".info", proc));
  {
    std::lock_guard<std::mutex> lock(local_mutex);
    LocalWindows()[window->path_] = {CurrentThreadId(), proc};
  }
  // Written aside and renamed, so that a search never reads half an entry.
  const std::string temp = base + ".tmp";
  {
    std::ofstream out(temp, std::ios::binary | std::ios::trunc);
    out << class_name << '\0' << title << '\0' << getpid() << '\0' << CurrentThreadId()
        << '\0';
    if (!out) return nullptr;
  }
  // Lets searches by other users read the entry whatever the umask was.
  chmod(temp.c_str(), 0644);
  if (rename(temp.c_str(), window->info_path_.c_str()) != 0) return nullptr;
  return window;
}

MessageWindow::~MessageWindow() {
  unlink(info_path_.c_str());
  std::lock_guard<std::mutex> lock(local_mutex);
  LocalWindows().erase(path_);
}

// Call it regularly on the creating thread: sent messages stay in the socket until then, and their
// senders may time out.
bool MessageWindow::GetMessage(WindowMessage& out, std::int64_t timeout_ms) { return Next(out, timeout_ms, proc_); }

std::unique_ptr<ThreadMessageQueue> ThreadMessageQueue::Create() {
  // Depends on the thread id alone, so keep one queue per thread; Bind replaces a socket file
  // already there.
  const std::string path = BusDir() + "/t" + std::to_string(CurrentThreadId()) + ".sock";
  const int fd = Bind(path);
  if (fd < 0) return nullptr;
  return std::unique_ptr<ThreadMessageQueue>(new ThreadMessageQueue(fd, path));
}

bool ThreadMessageQueue::GetMessage(WindowMessage& out, std::int64_t timeout_ms) { return Next(out, timeout_ms, {}); }

}  // namespace tovra

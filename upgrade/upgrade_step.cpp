/*
 * Separates the signature from the end of a transmission's first file, checks what is left and
 * only then hands it to the launch code that the step data choose. Process wraps Upgrade, which
 * answers a code and an error text so that logging happens in one place. The order is fixed: the
 * digest is taken over the file without its trailing text, so splitting comes before checking, and
 * nothing starts until the check passes.
 */
#include "upgrade/upgrade_step.h"

#include "platform/files.h"
#include "plugin/outside_component.h"
#include "receiver/core/receive_directory_map.h"
#include "receiver/core/tree_records.h"
#include "upgrade/upgrade_launch.h"
#include "upgrade/upgrade_signature.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace tovra {
namespace {

constexpr std::int32_t kUpgradeTypeOffset = 8;
constexpr std::uint32_t kSetupUpgrade = 3;
constexpr std::uint32_t kBridgeUpgrade = 2;

struct Outcome {
  int code;
  std::string error;  // logged as an error when not empty
};

// A write may take fewer bytes than asked, so the loop goes on from where the last one stopped. An
// interrupted call is repeated; another error or a zero count gives up.
bool WriteAll(int fd, const void* data, std::size_t size) {
  const auto* p = static_cast<const char*>(data);
  while (size > 0) {
    const ssize_t n = write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// Moves the signature text from the end of the received file into sig.
bool SplitSignature(const std::string& received, const std::string& sig) {
  const int fd = OpenWritableDenyWrite(received, O_RDWR);
  if (fd < 0) return false;
  unlink(sig.c_str());  // an old one is replaced, a link in its place never followed
  const int out = open(sig.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  struct stat st;
  char text[kSignatureTextSize];
  // A 1000-byte file gives 758, where its last 242 bytes begin. Exactly 242 bytes give 0 and leave
  // an empty file; a shorter file gives a negative offset and is refused.
  const off_t at = fstat(fd, &st) == 0 ? st.st_size - static_cast<off_t>(sizeof text) : -1;
  bool ok = out >= 0 && at >= 0 && pread(fd, text, sizeof text, at) == static_cast<ssize_t>(sizeof text) &&
            WriteAll(out, text, sizeof text);
  if (out >= 0 && close(out) != 0) ok = false;
  // The cut comes last, so a text that could not be written and closed leaves the received file at
  // its full length.
  ok = ok && ftruncate(fd, at) == 0;
  if (close(fd) != 0) ok = false;
  return ok;
}

std::uint32_t UpgradeType(const void* data, std::int32_t length) {
  std::uint32_t type = 0;
  if (data && length >= kUpgradeTypeOffset + static_cast<std::int32_t>(sizeof type)) {
    // Copied with memcpy because the address need not be aligned for a uint32. A type left at 0
    // ends in Upgrade's default branch.
    std::memcpy(&type, static_cast<const char*>(data) + kUpgradeTypeOffset, sizeof type);
  }
  return type;
}

Outcome Upgrade(ITransmissionInfo* info, const void* data, std::int32_t length, const UpgradeLog& log) {
  const TransmissionStatusRecord* status = StatusRecordOf(info);
  if (!status) return {kUpgradeNoRecord, "Upgrade File Error."};
  if (status->status == RS_None || status->status == RS_Incomplete) return {kUpgradeNotComplete, "Upgrade File Error."};
  TINode files = nullptr, first = nullptr;
  const ReceivedFileRecord* file = nullptr;
  if (info->FindRecord(nullptr, TI_FileList, &files) == 0 && info->FindRecord(files, 0, &first) == 0) {
    file = FileRecordOf(info, first);
  }
  // A record without its paths names no file: nothing may land in the
  // working folder under a bare ".exe".
  if (!file || !file->temp_data_path || !*file->temp_data_path || !file->local_path || !*file->local_path) {
    return {kUpgradeNoRecord, "Upgrade File Error."};
  }
  const std::string received = file->temp_data_path;
  const std::string destination = file->local_path;
  // VerifyUpgradeSignature builds this same name from the path, so the two must agree.
  const std::string sig = received + ".sig";

  if (!SplitSignature(received, sig)) {
    // A failed split can leave a partly written text, so both files go.
    unlink(sig.c_str());
    unlink(received.c_str());
    return {kUpgradeFileError, "Upgrade File Error."};
  }
  const int verdict = VerifyUpgradeSignature(received.c_str());
  unlink(sig.c_str());
  if (verdict != kSignatureValid) {
    unlink(received.c_str());
    if (verdict == kSignatureNoKey) {
      return {kUpgradeInvalidSignature, "Unverifiable Upgrade: no usable signature key is set, so it was not run."};
    }
    return {kUpgradeInvalidSignature, "Invalid Signature."};
  }
  const std::string receive_folder = ModuleReceiveDirectories().ReceiveFolderOf(destination);
  switch (UpgradeType(data, length)) {
    case kSetupUpgrade:
      // The launch functions log for themselves; an empty text keeps Process from logging again.
      return {RunSetup(received, destination, receive_folder, log), ""};
    case kBridgeUpgrade:
      return {BridgeUpgrade(received, destination, receive_folder, log), ""};
    default:
      unlink(received.c_str());
      return {kUpgradeUndefinedType, "Undefined Upgrade Type."};
  }
}

}  // namespace

UpgradeStep::UpgradeStep() : logger_(CreateOutsideComponent<ILogger>(CLSID_Logger)) {}

UpgradeStep::~UpgradeStep() {
  if (logger_) logger_->Release();
}

int UpgradeStep::Process(ITransmissionInfo* info, TINode, const void* data, std::int32_t length) {
  // Without a transmission there is nothing to claim, so this answer is given unlogged.
  if (!info) return kUpgradeNoRecord;
  const UpgradeLog log(logger_);
  const Outcome outcome = Upgrade(info, data, length, log);
  info->SetRecord(nullptr, TI_Claimed, 0, nullptr, nullptr);
  if (!outcome.error.empty()) log.Error(outcome.error);
  return outcome.code;
}

}  // namespace tovra

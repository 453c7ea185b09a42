/*
 * Answers a sender's acknowledgement request in one pass of AckStep::Process. The key and status
 * records are taken from the tree and the step data is parsed into AckParameters. The folder then
 * comes from the return link or the registry, the report is written, and the link is told when to
 * send it. The order matters: a report that cannot be written ends the step before anything is
 * scheduled, and the mark for the delivery step is set last.
 */
#include "receiver/steps/ack_step.h"

#include "component/logger.h"
#include "component/return_link.h"
#include "component/system_info.h"
#include "receiver/steps/ack_report.h"
#include "receiver/steps/post_processing_steps.h"
#include "plugin/registry_read.h"
#include "receiver/core/tree_records.h"

#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>

namespace tovra {
namespace {

// Bytes, closing NUL included; the link and the registry read both fill a buffer of this size.
constexpr int kFolderSize = 260;

// The return link the settings name, or null.
IReturnLink* CreateReturnLink() {
  char text[257];
  zqID clsid{};
  if (!ReadRegistryString(HKEY_LOCAL_MACHINE, kFileBasedReturnLinkKey, "CurrentCID", text, sizeof text) ||
      !zqIDFromText(text, &clsid)) {
    // A missing setting and an id that does not parse end alike: Process goes on without a link.
    return nullptr;
  }
  return CreateOutsideComponent<IReturnLink>(clsid);
}

void LogRefused(std::uint32_t transmission) {
  ILogger* logger = CreateOutsideComponent<ILogger>(CLSID_Logger);
  if (!logger) return;
  char text[160];
  std::snprintf(text, sizeof text, "Transmission <%u>: malformed acknowledgement request, no report made",
                transmission);
  logger->Log(EVENTLOG_ERROR_TYPE, 0, EVMSG_ERROR, 10, text);
  logger->Release();
}

// A copy of the record's bytes. A record of length 0 gives an empty vector, which stays distinct
// from nullopt for a record that is absent or unusable.
std::optional<std::vector<std::uint8_t>> BlockOf(ITransmissionInfo* info, TINode node, std::uint32_t id) {
  std::int32_t length = 0;
  void* data = nullptr;
  if (info->GetRecord(node, id, &length, &data, nullptr) != 0 || length < 0 || (length > 0 && !data)) {
    return std::nullopt;
  }
  const auto* p = static_cast<const std::uint8_t*>(data);
  return std::vector<std::uint8_t>(p, p + length);
}

// The report of a transmission of one file at path: 0, or -1.
int WriteReport(ITransmissionInfo* info, const std::string& path, const TransmissionKeyRecord& key,
                const TransmissionStatusRecord& status) {
  TINode file_list = nullptr, file = nullptr;
  // Takes child 0 alone, so Process calls this only when file_count is 1.
  if (info->FindRecord(nullptr, TI_FileList, &file_list) != 0 || info->FindRecord(file_list, 0, &file) != 0) return PP_E_FAIL;
  const ReceivedFileRecord* record = FileRecordOf(info, file);
  if (!record) return PP_E_FAIL;
  AckReportSource source;
  source.key = key;
  source.status = status;
  source.file_size = record->size;
  source.virtual_path = FieldText(record->virtual_path);
  source.publication_name = TextRecord(info, TI_PublicationName);
  source.codes = BlockOf(info, file, TI_Codes);
  source.bitmap = BlockOf(info, file, TI_PacketBitmap);
  return WriteAckReport(path, BuildAckReport(source));
}

// The spread's draw for this station: its two ids from SystemInfo (0 when
// absent) and a salt drawn once a process, so that stations whose ids are
// alike or unset still draw apart.
std::uint32_t SpreadDraw(std::uint64_t now) {
  // Initialised at the first call and kept by the static; two 32-bit draws fill the 64 bits.
  static const std::uint64_t salt = [] {
    std::random_device source;
    return (static_cast<std::uint64_t>(source()) << 32) | source();
  }();
  std::uint32_t ids[2] = {0, 0};
  if (ISystemInfo2* info = CreateOutsideComponent<ISystemInfo2>(CLSID_SystemInfo)) {
    const std::uint32_t keys[2] = {0, kSecondStationKey};
    for (int i = 0; i < 2; ++i) {
      int value = 0;
      // A failed read leaves the 0 set above, so the draw is made in any case.
      if (info->GetValue(kStationIdTag, keys[i], &value) == REP_OK) ids[i] = static_cast<std::uint32_t>(value);
    }
    info->Release();
  }
  return AckSpreadDraw(ids[0], ids[1], now, salt);
}

// Owns the link for the length of Process, which has several returns after creating it. Copying is
// deleted because two owners would release the same link twice.
class ReturnLinkUse {
 public:
  ReturnLinkUse() : link_(CreateReturnLink()) {}
  ~ReturnLinkUse() {
    if (link_) link_->Release();
  }
  ReturnLinkUse(const ReturnLinkUse&) = delete;
  ReturnLinkUse& operator=(const ReturnLinkUse&) = delete;
  IReturnLink* operator->() const { return link_; }
  explicit operator bool() const { return link_ != nullptr; }

 private:
  IReturnLink* link_;
};

}  // namespace

int AckStep::Process(ITransmissionInfo* info, TINode, const void* data, std::int32_t length) {
  if (!info) return PP_E_FAIL;
  const std::optional<TransmissionKeyRecord> key_record = KeyRecordOf(info);
  if (!key_record) return PP_E_FAIL;
  const TransmissionKeyRecord key = *key_record;
  const TransmissionStatusRecord* status_record = StatusRecordOf(info);
  if (!status_record) return PP_E_FAIL;
  const TransmissionStatusRecord status = *status_record;

  AckParameters parameters;
  // Length 0 is a valid request: the parameters keep their defaults, with a zero session and no
  // flags, timing or destination.
  if (length < 0 || (length > 0 && !data) ||
      (length > 0 && !ReadAckParameters(data, static_cast<std::size_t>(length), parameters))) {
    LogRefused(key.transmission_id);
    return PP_E_FAIL;
  }

  ReturnLinkUse link;
  char folder[kFolderSize] = {};
  if (link) {
    // Without ACK_Destination the link gets null pointers; with it, a text whose flag is clear
    // arrives as an empty string.
    const char* server = parameters.destination ? parameters.destination->server.c_str() : nullptr;
    const char* options = parameters.destination ? parameters.destination->options.c_str() : nullptr;
    link->GetReportDirectory(&parameters.session, server, options, folder, kFolderSize);
    folder[kFolderSize - 1] = '\0';  // whatever the link left there
  }
  // The folder text alone decides: the buffer starts zeroed, so having no link and a link that
  // writes nothing both lead to the registry's folder.
  if (!*folder && !ReadRegistryString(HKEY_LOCAL_MACHINE, kAckKey, "DefaultReportDir", folder, kFolderSize)) {
    return PP_E_FAIL;
  }

  const bool report = AckWanted(parameters, status.status);
  if (report) {
    const std::string path = AckReportPath(folder, key);
    // Any file count but 1 counts as a failed write, so nothing is scheduled for it.
    const int written = status.file_count == 1 ? WriteReport(info, path, key, status) : -1;
    if (written != 0) return written;
  }

  std::uint64_t when = 0;
  if (parameters.timing) {
    const auto now = static_cast<std::uint64_t>(std::time(nullptr));
    // For example, delay 10, spread 60 and draw 16384 give 16384 x 60 / 32767, rounded to 30, so
    // the report goes out at now + 40 seconds. Without ACK_Timing, when stays 0.
    when = AckScheduleTime(now, *parameters.timing, SpreadDraw(now));
  }
  // Tested this late so that the report is on disk even when no link can send it.
  if (!link) return PP_E_FAIL;
  link->ScheduleReport(&parameters.session, &when, 0);
  if (report && (status.status == RS_Complete || status.status == RS_Repaired)) {
    // The record has no data; its presence is the message. PackageExtractStep looks for it when a
    // file stays undelivered, to log that the sender was already told of a complete arrival.
    info->SetRecord(nullptr, TI_ReportedComplete, 0, nullptr, nullptr);
  }
  return PP_OK;
}

}  // namespace tovra

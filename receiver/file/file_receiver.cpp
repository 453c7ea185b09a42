/*
 * Receives one file transmission: it takes the control record, writes the data packets into their
 * files, then hands the result to the post-processing steps and takes their verdicts back. The
 * control packet must come first and only once; it moves the receiver from kNew to kReceiving, and
 * data and post processing are refused in other states. Packets go to a current file, while a few
 * others are set aside with their data files open for sendings that interleave files. Files the
 * sending has passed may be repaired on other threads, so PostProcess, Close and the destructor
 * wait for those repairs before they go on.
 */
#include "receiver/file/file_receiver.h"

#include "component/post_processor.h"
#include "component/receiver.h"
#include "component/repository.h"
#include "component/transmission_info.h"
#include "component/transmission_part.h"
#include "platform/little_endian.h"
#include "plugin/class_id_list.h"
#include "receiver/core/packet_location.h"
#include "receiver/core/post_processing_chain.h"
#include "receiver/core/tagged_list.h"
#include "receiver/core/tree_records.h"
#include "receiver/steps/post_processing_steps.h"
#include "script/builtins/script_time.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <vector>

namespace tovra {
namespace {


// The transmission is as good as its worst file: one file at 0 or below makes it RS_None, a lowest
// value up to RS_KeptNewer is passed on as it is, and anything above that counts as RS_Complete.
std::int32_t Derived(std::int32_t lowest) {
  if (lowest <= 0) return RS_None;
  return lowest > RS_KeptNewer ? RS_Complete : lowest;
}

// A property of exactly `size` bytes, or false.
bool Property(IAnnouncementData* a, std::uint32_t id, void* out, std::int32_t size) {
  // The length goes in as the room at out and comes back as the property's size, so a shorter
  // property is refused although the call succeeded.
  std::int32_t length = size;
  return a->GetProperty(id, out, &length) == 0 && length == size;
}

}  // namespace

FileReceiver::FileReceiver() : FileReceiver(std::make_unique<TransmissionReceiveState>()) {}

FileReceiver::FileReceiver(std::unique_ptr<TransmissionReceiveState> receive) : receive_(std::move(receive)) {
  // The log is handed over before Setup can run, so that the storage's own reasons for refusing
  // land in the same place as the receiver's.
  receive_->SetRefusalLog(&refusals_);
  void* out = nullptr;
  // The logger may be missing; logger_ is tested before it is used.
  if (Repository::CreateInstance(CLSID_Logger, nullptr, ILogger::IID, &out) == REP_OK) {
    logger_ = static_cast<ILogger*>(out);
  }
}

FileReceiver::~FileReceiver() {
  early_.Finish();  // before the files it works on go
  // These point at files that receive_ owns, so they are dropped before it goes.
  current_ = nullptr;
  aside_count_ = 0;
  receive_.reset();  // its files close, and it holds views into the record
  if (packet_) packet_->Release();
  if (logger_) logger_->Release();
}

// A second control packet fails the receiver even in the middle of a reception. Each refusal below
// also ends in kFailed, after which data packets and PostProcess are refused.
int FileReceiver::OnControlPacket(std::uint32_t transmission_id, ISupport* packet, std::int32_t) {
  if (state_ != kNew) {
    refusals_.Line("Receiver <%u> Control packet refused: the receiver already has one (state %d)", transmission_id,
                   static_cast<int>(state_));
    state_ = kFailed;
    return RCV_E_FAIL;
  }
  id_ = transmission_id;
  void* out = nullptr;
  if (!packet || packet->QueryInterface(IControlPacket::IID, &out) != REP_OK || !out) {
    refusals_.Line("Receiver <%u> Control packet refused: %s", id_,
                   packet ? "the object serves no control record" : "no control packet");
    state_ = kFailed;
    return RCV_E_BADCONTROL;
  }
  // The reference is held until the destructor, because control_ keeps views into this packet's
  // bytes.
  packet_ = static_cast<IControlPacket*>(out);
  const std::int32_t size = packet_->GetSize();
  const auto* data = static_cast<const std::uint8_t*>(packet_->GetData());
  // The record is a 4-byte type followed by the transmission part. The size and null tests stand
  // first, so that the type is never loaded from fewer than 4 bytes.
  if (size < 4 || !data || LoadU32(data) != kFileTransmissionRecordType ||
      !ReadTransmissionPart(data + 4, static_cast<std::size_t>(size) - 4, control_)) {
    // The tests are made again one by one, only to name the one that failed.
    if (size < 4 || !data) {
      refusals_.Line("Receiver <%u> Control record refused: %d bytes, shorter than its record type", id_,
                     data ? static_cast<int>(size) : 0);
    } else if (const std::uint32_t type = LoadU32(data); type != kFileTransmissionRecordType) {
      refusals_.Line("Receiver <%u> Control record refused: record type %u is not a file transmission", id_, type);
    } else {
      refusals_.Line("Receiver <%u> Control record refused: its transmission part does not read within its %d bytes"
                     " (a length, the file count or a text that does not fit)",
                     id_, static_cast<int>(size));
    }
    state_ = kFailed;
    return RCV_E_BADCONTROL;
  }
  try {
    locator_ = PacketLocator(control_);
  } catch (const std::bad_alloc&) {
    refusals_.Line("Receiver <%u> Control record refused: no memory for the packet table of its %zu files", id_,
                   control_.files.size());
    state_ = kFailed;
    return RCV_E_NOMEMORY;
  }
  // The storage tells why, where it refuses.
  if (int r = receive_->Setup(id_, &control_); r != RCV_OK) {
    state_ = kFailed;
    return r;
  }
  // An empty range from 0 to 0 holds no packet number, so the first data packet has to go through
  // the locator.
  current_ = nullptr;
  file_first_ = file_end_ = 0;
  state_ = kReceiving;
  // A transmission that needs nothing is still in kReceiving, so PostProcess can be called for it.
  return receive_->Status() == RS_Incomplete ? RCV_OK : RCV_NOTHINGTORECEIVE;
}

// Each cause is one bit and is logged once: a thousand short packets make one line, and a later
// write failure still gets its own. The answer is RCV_E_FAIL whether or not a line was written.
int FileReceiver::RefuseData(DataRefusal cause, std::uint64_t n) {
  if (data_refusals_told_ & cause) return RCV_E_FAIL;
  data_refusals_told_ |= cause;
  switch (cause) {
    case kDataNotReceiving:
      refusals_.Line("Receiver <%u> Data packets refused: not receiving (state %d)", id_, static_cast<int>(state_));
      break;
    case kDataShort:
      refusals_.Line("Receiver <%u> Data packets refused: a packet shorter than its packet number", id_);
      break;
    case kDataNoCycles:
      refusals_.Line("Receiver <%u> Data packets refused: the control record states 0 packets per cycle", id_);
      break;
    case kDataNotWritten:
      // The storage told why of its first packet.
      refusals_.Line("Receiver <%u> Data packets refused: packet %llu and later ones could not be written", id_,
                     static_cast<unsigned long long>(n));
      break;
  }
  return RCV_E_FAIL;
}

int FileReceiver::OnDataPacket(const void* packet, std::int32_t length) {
  if (state_ != kReceiving) [[unlikely]] return RefuseData(kDataNotReceiving, 0);
  // The first 8 bytes are the packet number; a packet of exactly 8 passes on with an empty
  // payload.
  if (!packet || length < 8) [[unlikely]] return RefuseData(kDataShort, 0);
  const auto* bytes = static_cast<const std::uint8_t*>(packet);
  const std::uint64_t n = LoadU64(bytes);
  // Packets that follow each other within a file skip the lookup. With a range of 100 to 150,
  // packet 149 is written at once as the file's packet 49, and 150 goes to the locator, since the
  // end is exclusive.
  if (!current_ || n < file_first_ || n >= file_end_) {
    // A number past the end of the sending is passed over without an error, and the current file
    // stays current.
    if (n >= control_.packets) return RCV_MORE;
    const PacketLocation at = locator_.Locate(n);
    FileReceiveState* next = at.kind == PacketLocation::kFile ? &receive_->Files()[at.file] : nullptr;
    if (next != current_) {
      // A file set aside comes back as it was left, its data file open: it
      // leaves the files set aside before the current one joins them, so
      // that files taking turns, one more than are set aside, all stay open.
      const auto end = aside_.begin() + static_cast<std::ptrdiff_t>(aside_count_);
      // The search covers only the slots in use. With A, B and C set aside, the return of B leaves
      // A and C in their order, oldest first, and the current file then joins behind C.
      if (const auto it = std::find(aside_.begin(), end, next); next && it != end) {
        std::copy(it + 1, end, it);
        aside_[--aside_count_] = nullptr;
      }
      SetCurrentAside();
    }
    if (at.kind == PacketLocation::kNoCycles) return RefuseData(kDataNoCycles, n);
    // The packet belongs to no file, so there is nothing to write; the file that was current has
    // been set aside by now.
    if (!next) return RCV_OK;
    current_ = next;
    file_first_ = at.first;
    file_end_ = at.end;
    // The need is worked out once for a file, when its first packet comes, and not again when it
    // returns from being set aside.
    if (!current_->NeedCounted()) CountNeed(*current_);
    current_->BeginWrite();  // a file that cannot be opened refuses its packets
  }
  if (current_->WritePacket(n - file_first_, bytes + 8, length - 8) != RCV_OK) [[unlikely]] {
    return RefuseData(kDataNotWritten, n);
  }
  // The last packet of the sending closes the files at once. If it is lost, PostProcess or Close
  // does this instead, and the stop time is then the time of that call.
  if (n + 1 != control_.packets) return RCV_MORE;
  EndCurrentFile(true);
  RecordStop();
  return RCV_OK;
}

// Ends writing for the current file and those set aside. passed says that the sending has gone by
// them, and only then are they considered for an early repair.
void FileReceiver::EndCurrentFile(bool passed) {
  const auto end = [&](FileReceiveState& f) {
    // Writing ends before the repair is queued, because the repair works on the data file from
    // another thread.
    f.EndWrite();
    if (const std::optional<fec::Layout> l = passed ? EarlyRepairLayout(f) : std::nullopt) RepairEarly(f, *l);
  };
  if (current_) end(*current_);
  current_ = nullptr;
  file_first_ = file_end_ = 0;
  for (std::size_t i = 0; i < aside_count_; ++i) end(*aside_[i]);
  aside_.fill(nullptr);
  aside_count_ = 0;
}

// Afterwards there is no current file, whichever way the method returns: the file is either handed
// to a repair or put last among those set aside.
void FileReceiver::SetCurrentAside() {
  if (!current_) return;
  FileReceiveState& f = *current_;
  current_ = nullptr;
  file_first_ = file_end_ = 0;
  // A sending puts a file's last packet last: one whose last packet came is
  // passed, and waits for nothing more to be repaired.
  const std::uint64_t last = f.Entry().packets - 1;
  // The count is tested first because for a file of 0 packets the subtraction above wraps around,
  // and the bitmap must not be asked for that number.
  if (const std::optional<fec::Layout> l = f.Entry().packets > 0 && f.Bitmap().IsSet(last) != 0
                                               ? EarlyRepairLayout(f)
                                               : std::nullopt) {
    f.EndWrite();
    RepairEarly(f, *l);
    return;
  }
  f.SetAside();
  // When the slots are full the oldest file gives up its place: with room for three, A, B and C
  // become B, C and the new one. The oldest is closed and offered for repair, as a sending that
  // has used so many other files since has probably passed it.
  if (aside_count_ == kSetAside) {
    aside_[0]->EndWrite();
    if (const std::optional<fec::Layout> l = EarlyRepairLayout(*aside_[0])) RepairEarly(*aside_[0], *l);
    std::copy(aside_.begin() + 1, aside_.end(), aside_.begin());
    --aside_count_;
  }
  aside_[aside_count_++] = &f;
}

// Compressed codes are accepted here, since only the group size and the number of data packets
// matter for the count. A file without a usable repair step gets 0 for both.
void FileReceiver::CountNeed(FileReceiveState& file) {
  const std::optional<fec::Layout> l = RepairLayout(file, true);
  file.CountNeed(l ? l->GroupPackets() : 0, l ? l->data : 0);
}

// Tells whether the reception could stop now. A failed write makes the answer false for good
// reason: packets that came are then not all on disk.
bool FileReceiver::HasAll() {
  if (state_ != kReceiving || receive_->WritesFailed()) return false;
  const std::vector<FileReceiveState>& files = receive_->Files();
  // Files settle in about the order sent, and stay settled.
  while (settled_ < files.size() &&
         (files[settled_].Status() != RS_Incomplete || files[settled_].HasAll())) {
    ++settled_;
  }
  return settled_ == files.size();
}

// Reads the group layout from the first step of the file's list, and gives nothing when that step
// is not the repair step. compressed says whether codes above kCompressedCodeBase are accepted.
std::optional<fec::Layout> FileReceiver::RepairLayout(const FileReceiveState& file, bool compressed) {
  std::vector<TaggedEntry> entries;
  const std::span<const std::uint8_t> list = file.Entry().steps;
  // The cheap tests come first: a list too short for one entry, or whose leading word is 0, is not
  // parsed. The first entry must also hold the 4 bytes of the code read below.
  if (list.size() < TaggedListHeaderSize(1) || LoadU32(list.data()) == 0 ||
      !ReadTaggedList(list.data(), list.size(), entries) || entries.empty() ||
      entries[0].data.size() < sizeof(std::uint32_t)) {
    return std::nullopt;
  }
  // The class lookup is remembered for the last step id seen, so a run of files with the same
  // first step asks the class list once.
  if (entries[0].id != repair_step_id_) {
    zqID clsid{};
    repair_step_id_ = entries[0].id;
    repair_step_ = ModuleChainLists().steps.Lookup(entries[0].id, &clsid) == 0 && clsid == CLSID_FecRepairStep;
  }
  std::uint32_t code = LoadU32(entries[0].data.data());
  if (!repair_step_ || (code > kCompressedCodeBase && !compressed)) return std::nullopt;
  // The base is taken off before the layout is asked for: kCompressedCodeBase + 2005 is looked up
  // as 2005. A code equal to the base is left as it is.
  if (code > kCompressedCodeBase) code -= kCompressedCodeBase;
  return fec::LayoutOf(static_cast<int>(code), control_.bytes_per_packet);
}

void FileReceiver::RepairEarly(FileReceiveState& file, const fec::Layout& l) {
  const std::uint64_t packets = file.Entry().packets;
  // The file must consist of whole groups of full packets. With groups of 25, a file of 100
  // packets has 4 and goes on, while one of 101 is left to the chain.
  if (packets == 0 || packets % l.GroupPackets() != 0 || file.Entry().transmission_size != packets * l.packet) return;
  // Every group must be whole enough to rebuild; otherwise the chain has the
  // file as it came, and says so.
  for (std::uint64_t g = 0; g < packets / l.GroupPackets(); ++g) {
    if (!fec::GroupRebuildable(l, file.Bitmap().Data(), g)) return;
  }
  // Once this succeeds the early repair must be ended again: early_.Finish does so for a queued
  // file, and the line below for one that could not be queued.
  if (!file.BeginEarlyRepair()) return;
  // The code is rebuilt from the layout, so one that came with the compressed base is passed
  // without it: 20 data and 5 parity packets give 2005.
  const int code = static_cast<int>(100 * l.data + l.parity);
  if (!early_.Add(file, code, l.packet)) file.EndEarlyRepair(false, false);
}

// The first call decides: when the last packet arrived, its time stands and the later calls from
// PostProcess and Close change nothing.
void FileReceiver::RecordStop() {
  if (stop_recorded_) return;
  receive_->SetReceptionStop(static_cast<std::uint64_t>(CurrentFileTime()));
  stop_recorded_ = true;
}

int FileReceiver::PostProcess() {
  if (state_ != kReceiving) {
    refusals_.Line("Receiver <%u> Post Processing refused: not receiving (state %d)", id_, static_cast<int>(state_));
    return RCV_E_FAIL;
  }
  // The order matters: writing ends, then the repairs are waited for, and only then are the files'
  // statuses, counts and bitmaps read for the tree.
  EndCurrentFile();
  early_.Finish();
  RecordStop();
  // What the per-file steps see is the state of the files now, not the one
  // worked out when the reception was set up.
  std::int32_t lowest = 0x0FFFFFFF;
  for (const FileReceiveState& f : receive_->Files()) lowest = std::min(lowest, f.Status());
  receive_->SetStatus(Derived(lowest));

  void* out = nullptr;
  if (int r = Repository::CreateInstance(kTransmissionInfoClass, nullptr, ITransmissionInfo::IID, &out);
      r != REP_OK || !out) {
    refusals_.Line("Receiver <%u> Post Processing refused: no transmission information could be made (%d)", id_, r);
    return RCV_E_FAIL;
  }
  auto* info = static_cast<ITransmissionInfo*>(out);
  BuildTree(info);
  // A failed chain is logged but does not fail the call: the files keep the status they had, and
  // the reception is finished as usual.
  if (RunPostProcessors(info) != 0) {
    if (logger_) {
      char text[512];
      std::snprintf(text, sizeof text, "Transmission <%u>: Post Processing Failed", id_);
      logger_->Log(EVENTLOG_ERROR_TYPE, 0, EVMSG_ERROR, 10, text);
    }
  } else {
    ReadVerdicts(info);
  }
  // The tree's file records point at texts owned by receive_ and the control record, so the tree
  // is released before the reception is finished.
  info->Release();
  receive_->Finish();
  // The new state refuses a second PostProcess and keeps Close from finishing the reception again.
  state_ = kPostProcessed;
  return RCV_OK;
}

// The announcement's properties are optional: where one is missing, its part of the key stays 0
// and the tree is still built.
void FileReceiver::BuildTree(ITransmissionInfo* info) {
  TransmissionRecords records;
  records.key = {id_, 0, 0, 0};
  TransmissionKeyRecord& key = records.key;
  void* out = nullptr;
  if (packet_->QueryInterface(IAnnouncementData::IID, &out) == REP_OK && out) {
    auto* announcement = static_cast<IAnnouncementData*>(out);
    std::uint32_t words[3];
    if (Property(announcement, TI_AnnouncementKey, words, sizeof words)) {
      // The first two words go into the key in exchanged order. The third is not used, but the
      // buffer needs room for it because Property insists on the full 12 bytes.
      key.key_word1 = words[1];
      key.key_word2 = words[0];
    }
    std::uint8_t guid[16];
    if (Property(announcement, TI_AnnouncementGuid, guid, sizeof guid)) {
      // This goes straight into the tree ahead of the other records, so a newest-first walk of the
      // root meets it last.
      info->SetRecord(nullptr, TI_AnnouncementGuid, sizeof guid, guid, nullptr);
    }
    std::uint32_t site = 0;
    if (Property(announcement, TI_SiteId, &site, sizeof site)) key.site_id = site;
    announcement->Release();
  }

  TransmissionStatusRecord& status = records.status;
  status.status = receive_->Status();
  status.bytes_per_packet = control_.bytes_per_packet;
  status.transmission_start = control_.start;
  status.creation = receive_->Creation();
  status.reception_start = receive_->ReceptionStart();
  status.reception_stop = receive_->ReceptionStop();
  status.packets = control_.packets;
  status.cycle_packets = control_.cycle_packets;
  status.received = receive_->SumReceived();
  status.missing = receive_->SumMissing();
  status.lost = receive_->SumLost();
  records.publication_name = control_.name;

  records.files.reserve(receive_->Files().size());
  for (const FileReceiveState& f : receive_->Files()) {
    const ControlFileEntry& e = f.Entry();
    FileNodeRecords& node = records.files.emplace_back();
    ReceivedFileRecord& r = node.record;
    r.status = f.Status();
    r.virtual_path = e.virtual_path.data();  // NUL-terminated inside the control record
    // These are pointers into the file's own texts, not copies, so the paths must not change while
    // the tree is in use.
    r.local_path = f.LocalPath().c_str();
    r.local_folder = f.LocalFolder().c_str();
    r.temp_data_path = f.TempDataPath().c_str();
    r.flags = e.flags;
    r.attributes = e.attributes;
    r.modification_time = e.modification_time;
    r.size = e.size;
    r.transmission_size = e.transmission_size;
    r.packets = e.packets;
    r.received = f.Received();
    r.missing = f.Missing();
    r.lost = f.Lost();
    r.reception_start = f.ReceptionStart();
    r.reception_stop = f.ReceptionStop();
    node.steps = e.steps;
    node.codes = e.codes;
    node.bitmap = {f.Bitmap().Data(), f.Bitmap().Size()};
    node.kept_data = f.Kept();
  }
  records.steps = control_.steps;
  records.codes = control_.codes;
  WriteTransmissionRecords(info, records);
}

// Takes over what the steps left in the tree. Only the leading status of a record is read, which
// relies on status being its first field, so a record of at least 4 bytes is enough.
void FileReceiver::ReadVerdicts(ITransmissionInfo* info) {
  TINode file_list = nullptr;
  if (info->FindRecord(nullptr, TI_FileList, &file_list) == 0) {
    std::uint32_t index = 0;
    for (FileReceiveState& f : receive_->Files()) {
      TINode node = nullptr;
      std::int32_t length = 0;
      void* data = nullptr;
      // The index moves on even when a record is missing, so the files after it still match the
      // ids they were written under.
      if (info->FindRecord(file_list, index++, &node) != 0 ||
          info->GetNode(node, nullptr, &length, &data) != 0 || !data ||
          length < static_cast<std::int32_t>(sizeof(std::int32_t))) {
        continue;  // a step took the record away: the file keeps what it had
      }
      std::int32_t status = 0;
      std::memcpy(&status, data, sizeof status);
      f.SetStatus(status);
      f.MarkKept();
      PacketBitmap& bitmap = f.Bitmap();
      // The bitmap is taken only at exactly the file's own size; otherwise the file keeps the one
      // it has.
      if (info->GetRecord(node, TI_PacketBitmap, &length, &data, nullptr) == 0 && data &&
          length == static_cast<std::int32_t>(bitmap.Size())) {
        bitmap.Assign(static_cast<const std::uint8_t*>(data));
      }
    }
  }
  std::int32_t length = 0;
  void* data = nullptr;
  // This replaces the status PostProcess derived from the files, and it is read even when the file
  // list is gone.
  if (info->GetRecord(nullptr, TI_TransmissionStatus, &length, &data, nullptr) == 0 && data &&
      length >= static_cast<std::int32_t>(sizeof(std::int32_t))) {
    std::int32_t status = 0;
    std::memcpy(&status, data, sizeof status);
    receive_->SetStatus(status);
  }
}

// Works in any state. After PostProcess there is no open file and the stop time is set, so little
// is left to do; a receiver closed without it finishes its reception here.
int FileReceiver::Close() {
  EndCurrentFile();
  early_.Finish();
  RecordStop();
  if (state_ == kReceiving) receive_->Finish();
  return RCV_OK;
}

}  // namespace tovra

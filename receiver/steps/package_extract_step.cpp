#include "receiver/steps/delivery.h"
#include "receiver/steps/post_processing_steps.h"
#include "receiver/core/tree_records.h"

#include "platform/ascii_case.h"
#include "platform/files.h"
#include "platform/unique_fd.h"
#include "receiver/core/receive_directory_map.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace tovra {

void Delivery::Record(const std::string& path) { SetTextRecord(info, extracted, counter++, path); }

int Delivery::FolderOf(const std::string& local_path, std::string& name) {
  const std::size_t slash = local_path.rfind('/');
  // Only while the path still names the folder that is open: one removed
  // meanwhile is made again, one swapped for a link is refused, as for the
  // first file of a folder.
  struct stat named;
  if (open_folder_ && slash != std::string::npos && slash + 1 < local_path.size() && slash == open_path_.size() &&
      local_path.compare(0, slash, open_path_) == 0 && ::lstat(open_path_.c_str(), &named) == 0 &&
      named.st_dev == open_device_ && named.st_ino == open_inode_) {
    name = local_path.substr(slash + 1);
    return open_folder_->get();
  }
  open_folder_.reset();
  open_path_.clear();
  const std::string receive_folder = directories ? directories->ReceiveFolderOf(local_path) : "";
  const int fd = OpenDestination(receive_folder, local_path, name);
  if (fd < 0) return -1;
  open_folder_.emplace(fd);
  struct stat open;
  if (::fstat(fd, &open) != 0) return fd;  // for this file only: open_path_ stays empty
  open_device_ = open.st_dev;
  open_inode_ = open.st_ino;
  open_path_ = local_path.substr(0, slash);
  return fd;
}

bool IsPackagePath(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  return EqualNoCase(path.substr(dot), ".qpk");
}

int DeliverFile(Delivery& d, const DeliveredFile& file, bool* had_data) {
  const bool present = file.status == RS_AlreadyPresent || file.status == RS_KeptNewer;
  // A move that worked had the data; a failed one leaves it where it was, so
  // it is looked up only when a delivery fails or the move is not tried.
  if (had_data) *had_data = true;
  const auto data_there = [&] {
    const bool there = present || PathExists(file.temp_data_path);
    if (had_data) *had_data = there;
    return there;
  };
  std::string name;
  const int folder = d.FolderOf(file.local_path, name);
  if (folder < 0) {
    const int fault = errno;
    data_there();
    if (fault == ENOTDIR) {
      d.Log("Delivery of %s refused: a folder on its way is a link or no folder", file.local_path.c_str());
    } else {
      d.Log("Error delivering %s: %s", file.local_path.c_str(), std::strerror(fault));
    }
    return PP_E_FAIL;
  }
  if (IsPackagePath(file.local_path)) {
    data_there();
    return UnpackPackagePart(d, file, folder);
  }

  // Already at its destination when the reception was set up: nothing new
  // from this file, whatever the others bring.
  if (present) return PP_OK;
  if (!MoveFileIntoFolder(file.temp_data_path, folder, name)) {
    const int fault = errno;
    if (!data_there()) {
      // Delivered by an earlier run of the chain: the file there is a plain
      // file with the sent time that delivery gave it. Anything else means
      // the data is gone, which the caller says.
      struct stat there;
      if (::fstatat(folder, name.c_str(), &there, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(there.st_mode) ||
          there.st_mtime != static_cast<time_t>(file.modification_time)) {
        return PP_E_FAIL;
      }
      d.nothing_new = false;
      return PP_OK;
    }
    if (fault == EEXIST) {
      d.Log("Delivery of %s refused: what stands under its name is no plain file", file.local_path.c_str());
    } else {
      // Such as a full disk: the temporary data stays for another try.
      d.Log("Error delivering %s: %s", file.local_path.c_str(), std::strerror(fault));
    }
    return PP_E_FAIL;
  }
  const timespec times[2] = {{static_cast<time_t>(file.modification_time), 0},
                             {static_cast<time_t>(file.modification_time), 0}};
  if (::utimensat(folder, name.c_str(), times, AT_SYMLINK_NOFOLLOW) != 0) return PP_E_FAIL;
  d.Record(file.local_path);
  d.nothing_new = false;
  return PP_OK;
}

namespace {

// A file whose move to its destination failed with its data still in the
// temporary file: the transmission is not complete, so that the resume file
// is kept and a retransmission delivers it. A file whose steps made a
// finished result of its data (a repair that closed the data up, say) keeps
// its status and is marked as kept: the receiver keeps the result as it
// stands, so that a retransmission neither receives nor repairs it again.
// Any other file becomes incomplete; its bitmap is kept while the temporary
// file still holds the packets as they came: then the retransmission needs
// none of them again.
void KeepForRetransmission(ITransmissionInfo* info, TINode node) {
  ReceivedFileRecord* r = FileRecordOf(info, node);
  if (!r) return;
  // Kept from an earlier sending already: it stays so.
  if (HoldsKeptData(info, node)) return;
  struct stat st;
  TINode steps = nullptr;
  const bool own_steps = info->FindRecord(node, TI_StepList, &steps) == 0;
  const bool as_received = r->status == RS_Complete && !own_steps &&
                          ::stat(FieldText(r->temp_data_path).c_str(), &st) == 0 &&
                          static_cast<std::uint64_t>(st.st_size) == r->transmission_size;
  if (!as_received && (r->status == RS_Complete || r->status == RS_Repaired)) {
    info->SetRecord(node, TI_KeptData, 0, nullptr, nullptr);
    return;
  }
  r->status = RS_Incomplete;
  std::int32_t length = 0;
  void* bitmap = nullptr;
  if (!as_received && info->GetRecord(node, TI_PacketBitmap, &length, &bitmap, nullptr) == 0 && bitmap && length > 0) {
    std::memset(bitmap, 0, static_cast<std::size_t>(length));
  }
}

}  // namespace

void ForgetReceivedData(ITransmissionInfo* info, TINode node) {
  ReceivedFileRecord* r = FileRecordOf(info, node);
  if (!r) return;
  r->status = RS_Incomplete;
  std::int32_t length = 0;
  void* bitmap = nullptr;
  if (info->GetRecord(node, TI_PacketBitmap, &length, &bitmap, nullptr) == 0 && bitmap && length > 0) {
    std::memset(bitmap, 0, static_cast<std::size_t>(length));
  }
}

PackageExtractStep::PackageExtractStep() : PackageExtractStep(ModuleReceiveDirectories()) {}

PackageExtractStep::PackageExtractStep(ReceiveDirectoryMap& directories)
    : directories_(directories), log_(CreateOutsideComponent<IDiagnosticLog>(CLSID_DiagnosticLog)) {}

PackageExtractStep::~PackageExtractStep() {
  if (log_) log_->Release();
}

int PackageExtractStep::Process(ITransmissionInfo* info, TINode, const void*, std::int32_t) {
  if (!StatusRecordOf(info)) return PP_E_FAIL;
  TINode file_list = nullptr;
  info->FindRecord(nullptr, TI_FileList, &file_list);

  // File 0's local path, read before any delivery changes the tree.
  std::string first_local;
  TINode first = nullptr;
  if (file_list && info->FindRecord(file_list, 0, &first) == 0) {
    if (const ReceivedFileRecord* r = FileRecordOf(info, first)) first_local = FieldText(r->local_path);
  }

  if (StatusRecordOf(info)->status > RS_Incomplete) {
    // The settings of the map as they are now serve every file delivered.
    ReceiveDirectoryMap::SteadyLookups steady(directories_);
    Delivery d;
    bool undelivered = false;
    d.info = info;
    d.log = log_;
    d.directories = &directories_;
    info->SetRecord(nullptr, TI_ExtractedFiles, 0, nullptr, &d.extracted);
    if (file_list) {
      for (TINode node : ChildrenOf(info, file_list)) {
        const ReceivedFileRecord* r = FileRecordOf(info, node);
        if (!r) continue;
        DeliveredFile file{r->status, FieldText(r->local_path), FieldText(r->local_folder), FieldText(r->temp_data_path),
                           r->modification_time};
        if (file.local_path.empty()) continue;
        // Files present at the set-up count as having their data.
        bool had_data = false;
        if (DeliverFile(d, file, &had_data) == 0) continue;
        if (!had_data) {
          d.Log("File %s not delivered: its received data %s is gone; it is to be received again",
                file.local_path.c_str(), file.temp_data_path.c_str());
          ForgetReceivedData(info, node);
          undelivered = true;
        } else if (!IsPackagePath(file.local_path) && PathExists(file.temp_data_path)) {
          KeepForRetransmission(info, node);
          undelivered = true;
        }
      }
    }
    if (undelivered) {
      if (TransmissionStatusRecord* status = StatusRecordOf(info)) status->status = RS_Incomplete;
      // The sender already heard that it arrived whole and will not send it
      // again by itself: the operator has to know.
      TINode reported = nullptr;
      const std::optional<TransmissionKeyRecord> key = KeyRecordOf(info);
      if (key && info->FindRecord(nullptr, TI_ReportedComplete, &reported) == 0) {
        d.Log("Transmission <%u> not delivered: its acknowledgement report already went out as complete",
              key->transmission_id);
      }
    } else if (d.nothing_new) {
      if (TransmissionStatusRecord* status = StatusRecordOf(info)) status->status = RS_AlreadyPresent;
    }
    if (!TextRecord(info, TI_MainFilePath) && !first_local.empty()) SetTextRecord(info, TI_MainFilePath, first_local);
  }

  if (!TextRecord(info, TI_PublicationName)) {
    const std::string main = TextRecord(info, TI_MainFilePath).value_or("");
    if (!main.empty()) {
      const std::size_t cut = main.find_last_of("\\/");
      SetTextRecord(info, TI_PublicationName, cut == std::string::npos ? main : main.substr(cut + 1));
    } else if (!first_local.empty()) {
      SetTextRecord(info, TI_MainFilePath, first_local);
    }
  }
  return PP_OK;
}

}  // namespace tovra

// The ReceptionLog component: the station's receive log in the
// "TovraReceive" database (tables ReceivedFiles, Transmissions and
// SelectiveReception, as the receive log viewer reads them). Two interfaces:
//
// - IReceptionRecorder, called by the file receiver's reception-log step to
//   record what arrived.
// - IReceptionLog, called by the service's script functions to query and
//   delete.
//
// Transmission ids are unsigned 32-bit numbers; times given as uint32 are
// seconds since 1970 (0: none) and are kept as local date-times. Scripts see
// times as script time ints (100-nanosecond units since 1601, UTC; 0: none).
// Each object holds its own database connection and serves one thread at a
// time; every call creates its object, makes one call and releases it.
#pragma once

#include <cstdint>

#include "component/support.h"

class DataValue;

namespace tovra {

class IReceptionRecorder : public ISupport {
 public:
  static constexpr zqID IID = {0xC8AD5F70, 0xC78D, 0x11D2, {0x97, 0x8D, 0x4E, 0x21, 0xB7, 0xC0, 0x5D, 0x93}};

  // Slot 3: the transmission's row, created or brought up to date. 0 or -1.
  virtual int RecordTransmission(std::uint32_t transmission_id, int status, const char* publication_name,
                                 const char* main_file, std::uint32_t tx_start, std::uint32_t rx_start,
                                 std::uint32_t rx_stop) = 0;
  // Slot 4: one received file of the transmission, created or brought up to
  // date (a file is its transmission and path). reserved is 0. 0 or -1.
  virtual int RecordFile(std::uint32_t transmission_id, int status, const char* path, int reserved,
                         std::uint32_t rx_start, std::uint32_t rx_stop) = 0;
  // Slot 5: an announced item (16-byte id) was received: its selective-
  // reception row, when there is one, counts one reception more. 0 or -1.
  virtual int RecordAnnouncement(const void* guid16, int status) = 0;

 protected:
  ~IReceptionRecorder() = default;
};

// Beside IReceptionRecorder on the same object, where the recorder can: the
// records of one chain run written together, so that a transmission of a
// thousand files is one transaction and readers of the log wait for one
// commit, not one per row. A caller that gets no such interface records row
// by row as before.
class IReceptionBatch : public ISupport {
 public:
  static constexpr zqID IID = {0x09CEB744, 0x3C1F, 0x41EA, {0x98, 0x03, 0x85, 0x02, 0x77, 0xAD, 0xF5, 0xF5}};

  // Slot 3: the records that follow, up to EndRecords, land together. 0, or
  // -1 when no transaction could be begun (each record then lands alone).
  virtual int BeginRecords() = 0;
  // Slot 4: lands them. 0; 1 when they could not be committed and were kept
  // to be written later (a recorder that keeps rows); -1 when they could not
  // be committed and none of them is kept: the caller records them again one
  // by one.
  virtual int EndRecords() = 0;

 protected:
  ~IReceptionBatch() = default;
};

class IReceptionLog : public ISupport {
 public:
  static constexpr zqID IID = {0xA65DFDB0, 0xC78D, 0x11D2, {0x97, 0x8D, 0x4E, 0x21, 0xB7, 0xC0, 0x5D, 0x93}};

  // Slot 3: removes the file rows of that exact path. 1, or 0 on a database
  // failure (also when nothing matched: 1).
  virtual int DeleteFileEntry(const char* file_path) = 0;
  // Slot 4: removes the transmissions of an array of ids with their file
  // rows, all or nothing. 1, or 0 when an element is not an id (an int from
  // 0 to 0xFFFFFFFF) or the database fails; then nothing is removed.
  virtual int DeleteTransmissionEntries(const DataValue* trans_ids) = 0;
  // Slot 5: appends to `result` (an array) the ids of the transmissions that
  // match every key of `params` (a map), in ascending order:
  //   "Status"  int     the transmission's status
  //   "Name"    string  the publication name, exactly
  //   "Since"   time    reception ended at or after
  //   "Until"   time    reception ended at or before
  // 1, or 0 (nothing appended) for another key, a value of another kind, or
  // a database failure.
  virtual int QueryTransmissions(const DataValue* params, DataValue* result) = 0;
  // Slot 6: fills `info` (a map) with "TransID", "Status", "Name",
  // "MainFilePath", "TxStart", "RxStart", "RxStop" and "Files", an array of
  // maps {"FilePath", "Status", "RxStart", "RxStop"} in the order they were
  // recorded. 1, or 0 when there is no such transmission or the database
  // fails.
  virtual int GetTransmissionInfo(std::int64_t trans_id, DataValue* info) = 0;

 protected:
  ~IReceptionLog() = default;
};

inline constexpr zqID CLSID_ReceptionLog = {0x71C7A3D0, 0xC78D, 0x11D2, {0x97, 0x8D, 0x4E, 0x21, 0xB7, 0xC0, 0x5D, 0x93}};

}  // namespace tovra

// ITransmissionInfo: the tree of records that a receiver fills when a
// transmission ends and that the post-processing steps read and change.
//
// - A node is an opaque handle; a null parent means the root (id 0, no data).
// - A node's children are kept newest first: FirstChild then NextSibling
//   visit the most recently added child first. Ids are unique among the
//   children of one node; setting an existing id replaces its data.
// - Record data is a private copy owned by its node. GetRecord answers a
//   pointer into the tree, through which steps change records in place; it
//   stays valid until that record is set again or deleted.
// - The tree treats ids as opaque keys. The record layouts below are what
//   every module reads as raw bytes (little-endian). ReceivedFileRecord holds
//   text pointers, so its layout is that of this platform's pointers: every
//   module takes it from this one declaration, never from fixed offsets.
#pragma once

#include "component/support.h"

#include <cstddef>
#include <cstdint>

namespace tovra {

// A node of a tree; only the tree that made it knows what is inside.
struct TransmissionNode;
using TINode = TransmissionNode*;

// Results besides 0 and -1.
inline constexpr int TI_E_NOTFOUND = 3;
inline constexpr int TI_E_ENDOFLIST = 4;

class ITransmissionInfo : public ISupport {
 public:
  static constexpr zqID IID = {0xB52D25E0, 0xC78D, 0x11D2, {0x97, 0x8D, 0x4E, 0x21, 0xB7, 0xC0, 0x5D, 0x93}};

  // Copies every record of source, children included, under this root, in
  // the source's order. -1 when source is null.
  virtual int CopyFrom(ITransmissionInfo* source) = 0;
  // Replaces the node's data with a copy; -1 for a null node or bad length.
  virtual int SetNodeData(TINode node, std::int32_t length, const void* data) = 0;
  // Fills each non-null out; -1 for a null node.
  virtual int GetNode(TINode node, std::uint32_t* id, std::int32_t* length, void** data) = 0;
  virtual int Reserved6(void*, void*, void*) = 0;  // always -1
  // Replaces the data of the parent's child with that id, or adds the child
  // in front of the others; *out (when out is not null) is the child. -1 when
  // memory is short or length is negative (or positive with null data).
  virtual int SetRecord(TINode parent, std::uint32_t id, std::int32_t length, const void* data, TINode* out) = 0;
  virtual int Reserved8(void*, void*, void*) = 0;  // always -1
  // The parent itself when it has that id, else its child with that id; or
  // TI_E_NOTFOUND. The length and data outs are zeroed first; out is set
  // only when found.
  virtual int GetRecord(TINode parent, std::uint32_t id, std::int32_t* length, void** data, TINode* out) = 0;
  virtual int Reserved10(void*) = 0;  // always -1
  // Removes that child with everything below it; TI_E_NOTFOUND otherwise.
  virtual int DeleteRecord(TINode parent, std::uint32_t id) = 0;
  // The parent's child with that id; TI_E_NOTFOUND with *out null otherwise.
  virtual int FindRecord(TINode parent, std::uint32_t id, TINode* out) = 0;
  // Moves *in_out to its next sibling (from null: to the root's first child)
  // and fills the outs; TI_E_ENDOFLIST with *in_out null at the end; -1 when
  // in_out is null.
  virtual int NextSibling(TINode* in_out, std::uint32_t* id, std::int32_t* length, void** data) = 0;
  // Moves *in_out to its first child (from null: the root's) and fills the
  // outs; -1 with *in_out null and the outs zeroed when there is none.
  virtual int FirstChild(TINode* in_out, std::uint32_t* id, std::int32_t* length, void** data) = 0;

 protected:
  ~ITransmissionInfo() = default;
};

// The class that serves ITransmissionInfo (in the Receiver module); both
// receivers create their trees through the repository by this id.
inline constexpr zqID kTransmissionInfoClass = {0x7F5D8A90, 0xC78D, 0x11D2,
                                                {0x97, 0x8D, 0x4E, 0x21, 0xB7, 0xC0, 0x5D, 0x93}};

// Record ids.
inline constexpr std::uint32_t TI_Claimed = 0x00010064;          // root, no data: stops the chain
// root, no data: an acknowledgement report saying the transmission arrived
// whole has been scheduled, so a delivery that fails after it says so
inline constexpr std::uint32_t TI_ReportedComplete = 0x00010065;
inline constexpr std::uint32_t TI_SiteId = 0x00020064;           // announcement property, uint32
inline constexpr std::uint32_t TI_PublicationName = 0x00040064;  // root, NUL-terminated text
inline constexpr std::uint32_t TI_MainFilePath = 0x00040066;     // root, NUL-terminated text
inline constexpr std::uint32_t TI_AutoScriptPath = 0x00040067;   // root, NUL-terminated text
inline constexpr std::uint32_t TI_ExtractedFiles = 0x00050064;   // root; children 0, 1, ... hold paths
inline constexpr std::uint32_t TI_PacketBitmap = 0x00640064;     // file node: received-packet bitmap
// file node, no data: the temporary data is what an earlier run of the chain
// made of the file (kept across sendings): not to be repaired again
inline constexpr std::uint32_t TI_KeptData = 0x00640065;
inline constexpr std::uint32_t TI_Codes = 0x00650064;            // root and file node: a code list
inline constexpr std::uint32_t TI_UserData = 0x00660064;         // root: a tagged list
inline constexpr std::uint32_t TI_StepList = 0x00660065;         // root and file node: a tagged list of steps
inline constexpr std::uint32_t TI_AnnouncementGuid = 0x00670001; // root: 16 bytes shaped as a zqID
inline constexpr std::uint32_t TI_TransmissionKey = 0x03E80001;  // root: TransmissionKeyRecord
inline constexpr std::uint32_t TI_TransmissionStatus = 0x03EA0001;  // root: TransmissionStatusRecord
inline constexpr std::uint32_t TI_FileList = 0x03EB0001;  // root, no data; children 0 .. n - 1: ReceivedFileRecord
inline constexpr std::uint32_t TI_AnnouncementKey = 0x03EC0001;  // announcement property, 12 bytes

// Code list tags (the items of TI_Codes).
inline constexpr std::uint8_t CL_SystemCode = 0x41;  // 1 byte
inline constexpr std::uint8_t CL_Filter = 0x81;      // uint32
inline constexpr std::uint8_t CL_UserCode = 0x82;    // uint32

enum ReceptionStatus : std::int32_t {
  RS_None = 0,            // nothing usable
  RS_Incomplete = 1,
  RS_Complete = 2,
  RS_Repaired = 3,        // complete after error-correction decoding
  RS_AlreadyPresent = 4,  // the destination held the same file: nothing new delivered
  RS_KeptNewer = 5,       // a newer existing file was kept
};

// Times named FILETIME count 100-nanosecond units since 1601-01-01 UTC.

struct TransmissionKeyRecord {
  std::uint32_t transmission_id;
  std::uint32_t key_word1;
  std::uint32_t key_word2;
  std::uint32_t site_id;
};
static_assert(sizeof(TransmissionKeyRecord) == 16);

struct TransmissionStatusRecord {
  std::int32_t status;  // a ReceptionStatus
  std::uint32_t file_count;
  std::uint32_t bytes_per_packet;
  std::uint32_t transmission_start;  // seconds since 1970, as sent
  std::uint64_t creation;            // FILETIME: first reception, kept across resumes
  std::uint64_t reception_start;     // FILETIME: start of this reception
  std::uint64_t reception_stop;      // FILETIME
  std::uint64_t packets;             // of the whole transmission
  std::uint64_t cycle_packets;       // of one cycle
  std::uint64_t received;            // sums over the files
  std::uint64_t missing;
  std::uint64_t lost;
};
static_assert(sizeof(TransmissionStatusRecord) == 80);
static_assert(offsetof(TransmissionStatusRecord, creation) == 16);
static_assert(offsetof(TransmissionStatusRecord, lost) == 72);

// File flags as sent.
inline constexpr std::uint32_t kFileKeepNewer = 0x1;     // keep a newer existing file
inline constexpr std::uint32_t kFileNoCompare = 0x2;     // do not compare with an existing file

struct ReceivedFileRecord {
  std::int32_t status;  // a ReceptionStatus; steps change it in place
  std::uint32_t reserved0;
  const char* virtual_path;    // as sent; null when empty
  const char* local_path;      // the file's destination
  const char* local_folder;
  const char* temp_data_path;  // the received data
  std::uint32_t flags;
  std::uint32_t attributes;
  std::uint32_t modification_time;  // seconds since 1970
  std::uint32_t reserved1;
  std::uint64_t size;
  std::uint64_t transmission_size;  // bytes of data sent for the file
  std::uint64_t packets;
  std::uint64_t received;
  std::uint64_t missing;
  std::uint64_t lost;  // may have wrapped below zero after repeats
  std::uint64_t reception_start;  // FILETIME
  std::uint64_t reception_stop;   // FILETIME
};
static_assert(offsetof(ReceivedFileRecord, status) == 0);
static_assert(sizeof(ReceivedFileRecord) == 56 + 8 * sizeof(void*));

}  // namespace tovra

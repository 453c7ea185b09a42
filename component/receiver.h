// IReceiver: the receiver of one transmission, created by the protocol
// manager from RTTCID by the transmission's type and driven from one of its
// threads: OnControlPacket once, OnDataPacket for each packet, then
// PostProcess and Close, then Release. A receiver closed without PostProcess
// keeps what it received for a retransmission.
//
// The protocol manager hands the file receiver (type 2) a control-packet
// object, read through IControlPacket and, when it serves it,
// IAnnouncementData; its data packets are buffers {uint64 packet number;
// payload}. The high-speed receiver (type 69) gets its first control packet
// as an object serving IControlPacket whose data is the raw packet, and every
// later packet, control or data, through OnDataPacket. What the answers mean
// to the protocol manager is its own matter.
#pragma once

#include "component/support.h"

#include <cstdint>

namespace tovra {

class IReceiver : public ISupport {
 public:
  static constexpr zqID IID = {0xB1059B60, 0xC78D, 0x11D2, {0x97, 0x8D, 0x4E, 0x21, 0xB7, 0xC0, 0x5D, 0x93}};

  // Slot 3. The third argument is not read by the file receiver.
  virtual int OnControlPacket(std::uint32_t transmission_id, ISupport* packet, std::int32_t reserved) = 0;
  // Slot 4: seconds without a packet after which the transmission may be
  // taken as ended.
  virtual int GetTimeout() = 0;
  // Slot 5: 1 more packets expected, 0 the last packet was taken, -1 refused.
  virtual int OnDataPacket(const void* packet, std::int32_t length) = 0;
  // Slot 6.
  virtual int PostProcess() = 0;
  // Slot 7.
  virtual int Close() = 0;

 protected:
  ~IReceiver() = default;
};

// What a receiver can tell of its transmission, asked through
// QueryInterface: once it post-processed it, the transmission's status (RS_*,
// transmission_info.h) as the chain left it, a repair included. A protocol
// manager says by it what became of a reception; a receiver that does not
// serve it leaves the verdict to the packets counted.
class IReceptionOutcome : public ISupport {
 public:
  static constexpr zqID IID = {0x3E8A51C2, 0x6B0D, 0x4F1E, {0x9A, 0x27, 0x5C, 0x14, 0xD8, 0x63, 0xB0, 0x7F}};

  // Slot 3: the status after PostProcess; 0 (RS_None) before it.
  virtual std::int32_t TransmissionStatus() = 0;
  // Slot 4, while receiving: true once no later packet of the sending would
  // add to what the receiver has (every file whole, or whole enough to be
  // rebuilt), so that the protocol manager may post-process it at once.
  virtual bool HasAll() = 0;

 protected:
  ~IReceptionOutcome() = default;
};

// What a receiver reads of the control-packet object.
class IControlPacket : public ISupport {
 public:
  static constexpr zqID IID = {0xA9B73DE0, 0xC78D, 0x11D2, {0x97, 0x8D, 0x4E, 0x21, 0xB7, 0xC0, 0x5D, 0x93}};

  // Slots 3 and 4 are not used by the receivers; they answer -1.
  virtual int Reserved3() = 0;
  virtual int Reserved4() = 0;
  // Slot 5: the control record; it stays valid while the object lives.
  virtual const void* GetData() = 0;
  // Slot 6: its size in bytes.
  virtual std::int32_t GetSize() = 0;

 protected:
  ~IControlPacket() = default;
};

// Properties of the announcement that a transmission belongs to, by record
// id (TI_AnnouncementKey, TI_AnnouncementGuid, TI_SiteId).
class IAnnouncementData : public ISupport {
 public:
  static constexpr zqID IID = {0xCEFB0570, 0xC78D, 0x11D2, {0x97, 0x8D, 0x4E, 0x21, 0xB7, 0xC0, 0x5D, 0x93}};

  // Slots 3 and 4 are not used by the receivers; they answer -1.
  virtual int Reserved3() = 0;
  virtual int Reserved4() = 0;
  // Slot 5: 0 when the property is present and was copied; *in_out_length is
  // the buffer's size on the way in and the property's length on the way
  // out. -1 when it is absent or the buffer is too small (nothing copied).
  virtual int GetProperty(std::uint32_t id, void* buffer, std::int32_t* in_out_length) = 0;

 protected:
  ~IAnnouncementData() = default;
};

// The file receiver of the Receiver module, RTTCID "2".
inline constexpr zqID CLSID_FileReceiver = {0x6A0E4F30, 0xC78D, 0x11D2,
                                            {0x97, 0x8D, 0x4E, 0x21, 0xB7, 0xC0, 0x5D, 0x93}};
// Transmission types as RTTCID names them.
inline constexpr int kFileTransmissionType = 2;
inline constexpr int kHighSpeedTransmissionType = 69;
// A receiver's set-up answer when every file is already present or newer.
inline constexpr int kNothingToReceive = -17;

}  // namespace tovra

// The data-card channel types: PCI receive (CfgType 11), PCI transmit (10),
// ISA transmit (30) and ISA receive (31). Each keeps its number, comment,
// "Board" and "BufferSize" in the channel key and, but for PCI receive, the
// card's driver parameters per board: ISA cards under the driver "Brivo", the
// PCI transmit card under "Pbrivo".
//
// - Driver parameters go to the keys
//   "SYSTEM\CurrentControlSet\Services\{Brivo|Pbrivo}\Parameters\Device%u",
//   or, with ini_files, to the section "Device%u" of "Brivo.ini" or
//   "PBrivo.ini" in $TOVRA_HOME/etc, replaced whole.
// - Load answers 0 without "Board" or without the key; a missing driver key
//   keeps the object's values. The clock is external unless "ClockSource" is
//   "Out" in any case. Save writes the kept values, then "CfgType", "CID",
//   "Comment", "Board", "BufferSize", then the driver parameters of the board.
// - Edit hands the ISA port over as "%#3.3x" and the IRQ as "%d" and reads
//   them back as hexadecimal ("0x" allowed) and decimal; what is no number
//   becomes 0.
// - Every object of these types is known by identity (FindCardChannel), so
//   the dialogs' checks never read an object of another library as a card,
//   whatever its CfgType.
#pragma once

#include <functional>
#include <string>

#include "channels/channel_config.h"
#include "channels/model/channel_base.h"
#include "channels/model/channel_value.h"

namespace tovra {

enum class CardKind { kPciReceive, kPciTransmit, kIsaTransmit, kIsaReceive };

inline bool IsIsa(CardKind kind) { return kind == CardKind::kIsaTransmit || kind == CardKind::kIsaReceive; }

// What a card dialog shows and gives back.
struct CardChannelEdit {
  int number = 0;
  std::string comment;
  DWORD board = 0;
  DWORD buffer_size = 0;
  bool external_clock = true;     // transmit
  bool alt_clock_output = false;  // PCI transmit
  DWORD baud_rate = 0;            // transmit: the bandwidth
  std::string port_text;          // ISA
  std::string irq_text;           // ISA
  IChannelConfig** channels = nullptr;
  int count = 0;
  const IChannelConfig* self = nullptr;
};

using CardDialogRunner = std::function<int(CardKind kind, CardChannelEdit& edit)>;

class CCardChannel : public CChannelBase {
 public:
  int Load(const char* keyPath) override;
  int Save(const char* keyPath) override;
  int Edit(IChannelConfig** channels, int count) override;
  int GetCfgType() override;

  CardKind kind() const { return kind_; }
  DWORD board() const { return board_; }
  DWORD buffer_size() const { return buffer_size_; }
  DWORD port() const { return port_; }
  DWORD irq() const { return irq_; }
  DWORD baud_rate() const { return baud_rate_; }
  bool external_clock() const { return external_clock_; }
  DWORD alt_clock_output() const { return alt_clock_output_; }

 protected:
  CCardChannel(CardKind kind, bool ini_files, CardDialogRunner runner);
  ~CCardChannel() override;

 private:
  bool LoadDriverKey();
  void LoadDriverSection();
  bool SaveDriverKey() const;
  bool SaveDriverSection() const;

  const CardKind kind_;
  const bool ini_files_;
  CardDialogRunner runner_;
  ChannelValueList kept_;
  DWORD board_ = 0;
  DWORD buffer_size_;
  DWORD port_ = 0x120;
  DWORD irq_ = 12;
  DWORD baud_rate_;
  bool external_clock_ = true;
  DWORD alt_clock_output_ = 0;
};

class CPciReceiveChannel final : public CCardChannel {
 public:
  explicit CPciReceiveChannel(bool ini_files = false, CardDialogRunner runner = {})
      : CCardChannel(CardKind::kPciReceive, ini_files, std::move(runner)) {}
};
class CPciTransmitChannel final : public CCardChannel {
 public:
  explicit CPciTransmitChannel(bool ini_files = false, CardDialogRunner runner = {})
      : CCardChannel(CardKind::kPciTransmit, ini_files, std::move(runner)) {}
};
class CIsaTransmitChannel final : public CCardChannel {
 public:
  explicit CIsaTransmitChannel(bool ini_files = false, CardDialogRunner runner = {})
      : CCardChannel(CardKind::kIsaTransmit, ini_files, std::move(runner)) {}
};
class CIsaReceiveChannel final : public CCardChannel {
 public:
  explicit CIsaReceiveChannel(bool ini_files = false, CardDialogRunner runner = {})
      : CCardChannel(CardKind::kIsaReceive, ini_files, std::move(runner)) {}
};

// The card object of this system behind channel, or null (another library's
// object, whatever its CfgType, or an empty entry).
const CCardChannel* FindCardChannel(const IChannelConfig* channel);

// The port as the ISA dialogs show it: "%#3.3x".
std::string PortText(DWORD port);

// The number field ranges of the card dialogs.
inline constexpr DWORD kMaxBoard = 7;
inline constexpr DWORD kIsaMinBandwidth = 9600;
inline constexpr DWORD kIsaMaxBandwidth = 20000000;

// The OK checks of a card dialog over its taken fields, in array order, the
// first that holds for a channel: its number ("Channel %d is already
// defined."), then a card of the same bus (PCI or ISA) on the board ("Board
// %d is used by Channel %d."), then for ISA its port as "%#3.3x" equal to the
// port text ("Port %s is used by Channel %d."). "" to close with OK.
std::string CheckCardChannelEdit(const CardChannelEdit& edit, CardKind kind);

}  // namespace tovra

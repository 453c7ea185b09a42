/*
 * Holds the settings of one ISA or PCI card channel and moves them between the registry, the card
 * driver's own settings and an edit dialog. Load reads the channel key first, because the board
 * number found there names the driver's device entry, which lies in the registry or in an ini file
 * depending on ini_files_. Edit works on a copy and takes it over only on OK, raising flags that a
 * successful Save resets. Live cards are listed in a set shared under a mutex, through which the
 * conflict check recognises cards among channels of other types.
 */
#include "channels/model/card_channel.h"

#include <cstdio>
#include <mutex>
#include <set>
#include <vector>

#include "channels/model/channel_checks.h"
#include "channels/model/generic_channel.h"
#include "channels/model/unsigned_text.h"
#include "platform/ascii_case.h"
#include "platform/home.h"
#include "platform/ini_file.h"

namespace tovra {
namespace {

// Every card object alive, by its interface address.
std::mutex live_mutex;
// Callers hold live_mutex. The set is built on first use, inside the first card's constructor, so
// it also outlives a card with static storage.
std::set<const IChannelConfig*>& Live() {
  static std::set<const IChannelConfig*> live;
  return live;
}

bool UsesBrivo(CardKind kind) { return IsIsa(kind); }
// The receiving PCI card has no driver settings, so Load and Save leave the driver's store alone
// for it.
bool HasDriver(CardKind kind) { return kind != CardKind::kPciReceive; }
bool IsTransmit(CardKind kind) { return kind == CardKind::kPciTransmit || kind == CardKind::kIsaTransmit; }

// Names both the registry subkey and the ini section, so board 2 is Device2 in either store.
std::string Device(DWORD board) { return "Device" + std::to_string(board); }

std::string DriverKeyPath(CardKind kind, DWORD board) {
  return std::string("SYSTEM\\CurrentControlSet\\Services\\") + (UsesBrivo(kind) ? "Brivo" : "Pbrivo") +
         "\\Parameters\\" + Device(board);
}

std::string DriverFile(CardKind kind) { return HomeSubdir("etc") + "/" + (UsesBrivo(kind) ? "Brivo.ini" : "PBrivo.ini"); }

const char* ClockText(bool external) { return external ? "In" : "Out"; }

DWORD ReadText(const std::string& text, int base) {
  std::size_t used = 0;
  return Strtoul32(text, &used, base);
}

}  // namespace

// Starting values depend on the kind: the buffer is 1 MiB for ISA and 4 MiB for PCI, and the rate
// is 2097152 for the transmitting ISA card and 2000000 otherwise.
CCardChannel::CCardChannel(CardKind kind, bool ini_files, CardDialogRunner runner)
    : kind_(kind),
      ini_files_(ini_files),
      runner_(std::move(runner)),
      buffer_size_(IsIsa(kind) ? 0x100000 : 0x400000),
      baud_rate_(kind == CardKind::kIsaTransmit ? 0x200000 : 2000000) {
  std::lock_guard lock(live_mutex);
  // The cast matters because lookups come with interface pointers, whose address may differ from
  // that of the whole object.
  Live().insert(static_cast<const IChannelConfig*>(this));
}

CCardChannel::~CCardChannel() {
  std::lock_guard lock(live_mutex);
  Live().erase(static_cast<const IChannelConfig*>(this));
}

// Answers null for a null pointer or a channel that is not a living card. Membership in the set is
// what makes the downcast valid, and an unknown pointer is compared but never followed. The lock
// ends on return, so the caller must keep the channel alive while using the answer.
const CCardChannel* FindCardChannel(const IChannelConfig* channel) {
  std::lock_guard lock(live_mutex);
  if (!channel || !Live().count(channel)) return nullptr;
  return static_cast<const CCardChannel*>(channel);
}

// Save writes these numbers to the registry as CfgType, so changing one would change the type that
// stored channels carry.
int CCardChannel::GetCfgType() {
  switch (kind_) {
    case CardKind::kPciReceive: return 11;
    case CardKind::kPciTransmit: return 10;
    case CardKind::kIsaTransmit: return 30;
    case CardKind::kIsaReceive: return 31;
  }
  return 0;
}

// Answers 1 only when the board number and the kept values were read; a lacking comment, buffer
// size or driver entry does not fail the load. If the key cannot be opened, the object stays
// unchanged.
int CCardChannel::Load(const char* keyPath) {
  RegKey key;
  if (key.Open(HKEY_LOCAL_MACHINE, keyPath) != ERROR_SUCCESS) return 0;
  RegQueryString(key, "Comment", comment_);
  bool ok = RegQueryDword(key, "Board", &board_) == 1;
  RegQueryDword(key, "BufferSize", &buffer_size_);
  key.Close();
  if (HasDriver(kind_)) {
    if (ini_files_) {
      LoadDriverSection();
    } else {
      LoadDriverKey();
    }
  }
  // The call stands before ok so that the kept values are loaded even when the board number was
  // missing.
  ok = kept_.LoadKept(keyPath) == 1 && ok;
  flags_ = CHANNEL_STORED;
  return ok ? 1 : 0;
}

// Load ignores the answer: without a driver key the members simply keep their present values.
bool CCardChannel::LoadDriverKey() {
  RegKey key;
  if (key.Open(HKEY_LOCAL_MACHINE, DriverKeyPath(kind_, board_)) != ERROR_SUCCESS) return false;
  if (IsIsa(kind_)) {
    if (RegQueryDword(key, "Port", &port_) != 1) port_ = 0x120;
    if (RegQueryDword(key, "Irq", &irq_) != 1) irq_ = 12;
  }
  if (IsTransmit(kind_)) RegQueryDword(key, "Baudrate", &baud_rate_);
  if (kind_ == CardKind::kPciTransmit) RegQueryDword(key, "AltClockOutputEn", &alt_clock_output_);
  if (IsTransmit(kind_)) {
    std::string clock;
    RegQueryString(key, "ClockSource", clock);
    // Only Out, in upper or lower case, means the card's own clock; any other text, an empty one
    // included, counts as external.
    external_clock_ = !EqualNoCase(clock, "Out");
  }
  return true;
}

void CCardChannel::LoadDriverSection() {
  const std::vector<IniSection> file = LoadIniFile(DriverFile(kind_));
  const std::string section = Device(board_);
  if (IsIsa(kind_)) {
    // 288 is the 0x120 that the registry path falls back to, so both stores give the same default
    // port.
    port_ = IniReadInt(file, section, "Port", 288);
    irq_ = IniReadInt(file, section, "Irq", 12);
  }
  if (kind_ == CardKind::kIsaTransmit) baud_rate_ = IniReadInt(file, section, "Baudrate", 0x200000);
  if (kind_ == CardKind::kPciTransmit) {
    baud_rate_ = IniReadInt(file, section, "Baudrate", 2000000);
    alt_clock_output_ = IniReadInt(file, section, "AltClockOutputEn", 0);
  }
  if (IsTransmit(kind_)) {
    // The driver reads at most 254 characters of the text.
    const std::string clock = IniReadString(file, section, "ClockSource", "").substr(0, 254);
    external_clock_ = !EqualNoCase(clock, "Out");
  }
}

// The kept values go first, and if they fail nothing further is written. After that a failed value
// does not stop the following ones, but it makes the answer 0 and leaves the flags as they were.
int CCardChannel::Save(const char* keyPath) {
  if (kept_.SaveKept(keyPath) != 1) return 0;
  RegKey key;
  if (key.Create(HKEY_LOCAL_MACHINE, keyPath) != ERROR_SUCCESS) return 0;
  // Indexed by the numeric value of kind_, so the order must follow the declaration of CardKind.
  static const char* const kCids[] = {"{6073a280-c78d-11d2-978d-4e21b7c05d93}", "{5feba2d0-c78d-11d2-978d-4e21b7c05d93}",
                                      "{785b9470-c78d-11d2-978d-4e21b7c05d93}", "{78d75aa0-c78d-11d2-978d-4e21b7c05d93}"};
  bool ok = key.SetDword("CfgType", static_cast<DWORD>(GetCfgType())) == ERROR_SUCCESS;
  ok = key.SetString("CID", kCids[static_cast<int>(kind_)]) == ERROR_SUCCESS && ok;
  ok = key.SetString("Comment", comment_) == ERROR_SUCCESS && ok;
  ok = key.SetDword("Board", board_) == ERROR_SUCCESS && ok;
  ok = key.SetDword("BufferSize", buffer_size_) == ERROR_SUCCESS && ok;
  key.Close();
  // The driver's settings are written even when a channel value failed, since the call comes
  // before ok.
  if (HasDriver(kind_)) ok = (ini_files_ ? SaveDriverSection() : SaveDriverKey()) && ok;
  // Only what was written counts as stored: a failed write leaves the
  // channel to be saved again.
  if (ok) flags_ = CHANNEL_STORED;
  return ok ? 1 : 0;
}

bool CCardChannel::SaveDriverKey() const {
  RegKey key;
  if (key.Create(HKEY_LOCAL_MACHINE, DriverKeyPath(kind_, board_)) != ERROR_SUCCESS) return false;
  bool ok = true;
  if (IsIsa(kind_)) {
    ok = key.SetString("Mode", kind_ == CardKind::kIsaReceive ? "Receive" : "Transmit") == ERROR_SUCCESS && ok;
  }
  // The receiving card always takes its clock from the line.
  ok = key.SetString("ClockSource", ClockText(kind_ == CardKind::kIsaReceive || external_clock_)) == ERROR_SUCCESS && ok;
  if (IsIsa(kind_)) {
    ok = key.SetDword("Irq", irq_) == ERROR_SUCCESS && ok;
    ok = key.SetDword("Port", port_) == ERROR_SUCCESS && ok;
  }
  if (IsTransmit(kind_)) ok = key.SetDword("Baudrate", baud_rate_) == ERROR_SUCCESS && ok;
  if (kind_ == CardKind::kPciTransmit) ok = key.SetDword("AltClockOutputEn", alt_clock_output_) == ERROR_SUCCESS && ok;
  return ok;
}

bool CCardChannel::SaveDriverSection() const {
  char port[16];
  // The port is written in hexadecimal, so 288 gives Port=0x120, while the other numbers are
  // decimal.
  std::snprintf(port, sizeof port, "Port=0x%x", static_cast<unsigned>(port_));
  const std::string clock = std::string("ClockSource=") + ClockText(external_clock_);
  const std::string irq = "Irq=" + std::to_string(irq_);
  const std::string baud = "Baudrate=" + std::to_string(baud_rate_);
  // The driver gets its own copy of the size; Load takes the value from the channel key, not from
  // here.
  const std::string buffer = "BufferSize=" + std::to_string(buffer_size_);
  std::vector<std::string> lines;
  switch (kind_) {
    case CardKind::kIsaReceive: lines = {"Mode=Receive", irq, port, buffer}; break;
    case CardKind::kIsaTransmit: lines = {"Mode=Transmit", clock, irq, port, baud, buffer}; break;
    case CardKind::kPciTransmit:
      lines = {clock, baud, buffer, "AltClockOutputEn=" + std::to_string(alt_clock_output_)};
      break;
    case CardKind::kPciReceive: return true;
  }
  return IniWriteSection(DriverFile(kind_), Device(board_), lines);
}

// Without a runner the answer is cancel. Any result other than OK is passed on with the channel
// unchanged.
int CCardChannel::Edit(IChannelConfig** channels, int count) {
  if (!runner_) return IDCANCEL_RESULT;
  // The texts as shown are kept for the comparison after the dialog. Port and interrupt are
  // compared as text, so retyping 0x120 as 120 counts as a device change.
  const std::string port_shown = PortText(port_);
  const std::string irq_shown = std::to_string(static_cast<int>(irq_));
  CardChannelEdit edit{number_,   comment_,   board_,    buffer_size_, external_clock_, alt_clock_output_ != 0,
                       baud_rate_, port_shown, irq_shown, channels,     count,           this};
  const int result = runner_(kind_, edit);
  if (result != IDOK_RESULT) return result;
  // The comparisons must come before the members are overwritten below. Settings that the kind
  // does not have are left out, so they cannot ask for a restart.
  bool device_changed = edit.number != number_ || edit.board != board_ || edit.buffer_size != buffer_size_;
  if (IsTransmit(kind_)) device_changed = device_changed || edit.baud_rate != baud_rate_ || edit.external_clock != external_clock_;
  if (kind_ == CardKind::kPciTransmit) device_changed = device_changed || edit.alt_clock_output != (alt_clock_output_ != 0);
  if (IsIsa(kind_)) device_changed = device_changed || edit.port_text != port_shown || edit.irq_text != irq_shown;
  if (device_changed) flags_ |= CHANNEL_MODIFIED | CHANNEL_RESTART;
  // A new comment alone needs saving but no restart. Flags are only added, so CHANNEL_STORED
  // survives an edit.
  if (edit.comment != comment_) flags_ |= CHANNEL_MODIFIED;
  number_ = edit.number;
  comment_ = std::move(edit.comment);
  board_ = edit.board;
  buffer_size_ = edit.buffer_size;
  if (IsTransmit(kind_)) {
    baud_rate_ = edit.baud_rate;
    external_clock_ = edit.external_clock;
  }
  if (kind_ == CardKind::kPciTransmit) alt_clock_output_ = edit.alt_clock_output ? 1 : 0;
  if (IsIsa(kind_)) {
    // The bases match the forms shown: the port in hexadecimal, the interrupt in decimal.
    port_ = ReadText(edit.port_text, 16);
    irq_ = ReadText(edit.irq_text, 10);
  }
  return result;
}

// Gives at least three hexadecimal digits with a prefix: 288 becomes 0x120 and 32 becomes 0x020.
// Zero becomes 000, because the # flag adds no prefix to it.
std::string PortText(DWORD port) {
  char text[16];
  std::snprintf(text, sizeof text, "%#3.3x", static_cast<unsigned>(port));
  return text;
}

// Answers the first conflict in array order, or an empty text when there is none. The edited
// channel itself and null entries are skipped.
std::string CheckCardChannelEdit(const CardChannelEdit& edit, CardKind kind) {
  for (int i = 0; i < edit.count; ++i) {
    IChannelConfig* other = edit.channels[i];
    if (!other || other == edit.self) continue;
    // Passing one channel at a time finishes all checks on it before the next, so a board clash
    // with an earlier channel is reported ahead of a number clash with a later one.
    std::string warning = NumberTakenWarning(&other, 1, edit.self, edit.number);
    if (!warning.empty()) return warning;
    const CCardChannel* card = FindCardChannel(other);
    // Boards are counted separately for ISA and PCI, matching their separate driver entries: board
    // 0 may exist once in each. Sending and receiving cards of one bus share the numbering.
    if (!card || IsIsa(card->kind()) != IsIsa(kind)) continue;
    if (card->board() == edit.board) {
      return "Board " + std::to_string(edit.board) + " is used by Channel " + std::to_string(other->GetChannelNumber()) + ".";
    }
    // The other card's port is brought into the text form that the dialog was given before the two
    // are compared.
    if (IsIsa(kind) && PortText(card->port()) == edit.port_text) {
      return "Port " + edit.port_text + " is used by Channel " + std::to_string(other->GetChannelNumber()) + ".";
    }
  }
  return "";
}

}  // namespace tovra

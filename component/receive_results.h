// The answers of the receivers (IReceiver), of the receive storage they call
// and of the post-processing steps (IPostProcessor::Process), by name.
//
// The numbers are those that protocol managers, steps and tests have always
// seen, and stay so. Where one number stands for several causes (-1 above
// all: not in the state for it, a set-up or a write that fails, no tree),
// callers cannot tell them apart by the number: the receiver says which in
// its diagnostic line where it decides, and the number keeps one name.
// Component results (REP_*) and the tree's (TI_E_*) have their own headers.
#pragma once

#include "component/receiver.h"

namespace tovra {

// ---- IReceiver, and the receive storage's set-up and writes ----

// Accepted, done; from OnDataPacket: the transmission ended (its last packet
// taken, or one past the last file of its cycle).
inline constexpr int RCV_OK = 0;
// OnDataPacket: more packets expected.
inline constexpr int RCV_MORE = 1;
// Refused: not in the state for it, a set-up or a write that fails, no tree
// for the post-processing.
inline constexpr int RCV_E_FAIL = -1;
// Set-up: memory ran short.
inline constexpr int RCV_E_NOMEMORY = -2;
// The control packet is not a file transmission's record, or does not read.
inline constexpr int RCV_E_BADCONTROL = -15;
// Accepted, but every file is already present or newer: nothing to receive
// (the protocol manager still has the reception post-processed).
inline constexpr int RCV_NOTHINGTORECEIVE = kNothingToReceive;
// Set-up without a control record.
inline constexpr int RCV_E_NOCONTROL = -30;

// GetTimeout: seconds without a packet after which a transmission may be
// taken as ended.
inline constexpr int kReceiverTimeoutSeconds = 120;

// The name of a receiver's answer, for the lines that report it; "RCV_?"
// for a number no receiver gives.
constexpr const char* ReceiverResultName(int code) {
  switch (code) {
    case RCV_OK: return "RCV_OK";
    case RCV_MORE: return "RCV_MORE";
    case RCV_E_FAIL: return "RCV_E_FAIL";
    case RCV_E_NOMEMORY: return "RCV_E_NOMEMORY";
    case RCV_E_BADCONTROL: return "RCV_E_BADCONTROL";
    case RCV_NOTHINGTORECEIVE: return "RCV_NOTHINGTORECEIVE";
    case RCV_E_NOCONTROL: return "RCV_E_NOCONTROL";
    default: return "RCV_?";
  }
}

// ---- IPostProcessor::Process ----
// The chain does not look at these; a step's failure never stops it.

inline constexpr int PP_OK = 0;
// Not done: a record, the step data or an outside component missing, or a
// file that could not be delivered or reported.
inline constexpr int PP_E_FAIL = -1;

// The upgrade step (Marvold) has causes of its own.
inline constexpr int kUpgradeNotComplete = 0;  // the transmission is not complete: nothing done
inline constexpr int kUpgradeNoRecord = -1;    // no status or no file record
inline constexpr int kUpgradeInvalidSignature = -2001;
inline constexpr int kUpgradeFileError = -2003;  // the file cannot be split or moved
inline constexpr int kUpgradeUndefinedType = -2101;
inline constexpr int kUpgradeStarted = -2200;  // or not needed
inline constexpr int kUpgradeStartError = -2201;
inline constexpr int kUpgradeRegistryError = -2301;  // a value cannot be opened, written or read
inline constexpr int kUpgradeBridgeError = -2401;    // the bridge program cannot be prepared

}  // namespace tovra

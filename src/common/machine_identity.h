// The hardware-derived identity of this machine: the disk serial and adapter address
// probes, the machine code built from them, the identity text the services see, and
// the system name that reports carry. Probes that find nothing give empty text and
// log nothing.
#ifndef VANTO_COMMON_MACHINE_IDENTITY_H_
#define VANTO_COMMON_MACHINE_IDENTITY_H_

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace vanto {

// The address the machine code uses when no adapter yields one.
inline constexpr char kNoAdapterAddress[] = "FFFFFFFFFFFF";

// Normalises a disk's raw serial text. Some drives report it as hexadecimal digit
// pairs (a space counts as '0') encoding the characters byte-swapped in pairs; those
// are decoded up to the first non-printable character and swapped back. Any other
// text keeps its printable characters. The result is trimmed and counts only when it
// starts with an ASCII letter or digit; otherwise it is empty.
std::string NormaliseDiskSerial(std::string_view raw);

// The normalised serial of physical drive |index| (0 is the first); empty when the
// drive is missing or reports nothing usable.
std::string DiskSerialOfDrive(int index);
// The first of drives 0 .. |max_drives| - 1 that yields a serial; empty if none does.
std::string FirstDiskSerial(int max_drives);

// The adapter address rule over |adapters|: the address of the adapter carrying the
// IPv4 default route, else the first non-empty address. Empty when no adapter has one
// (the caller decides on a fallback).
std::string SelectAdapterAddress(const std::vector<platform::AdapterInfo>& adapters);
// The rule applied to this machine's adapters.
std::string AdapterAddress();

// Lower-case MD5 hex of disk serial (drive 0) + adapter address ("FFFFFFFFFFFF" when
// none) + the configuration key. Computed on the first call, then the same for the
// rest of the process.
std::string GetMachineCode();

// Standard Base64 of "<adapter address>_<disk serial>_<installation id>" in UTF-8, the
// adapter address without the "FFFFFFFFFFFF" fallback. Probes the hardware on every
// call; ClientInfo keeps the result.
std::u16string MakeIdentityString(std::u16string_view installation_id);

// The system name for reports. Facts without a name of their own describe the Windows
// family (edition, version and service pack) and give that family's edition name;
// any other system reports its own name (on Linux the PRETTY_NAME of /etc/os-release).
std::string OsNameFromFacts(const platform::OsFacts& facts);
std::string GetOsName();

}  // namespace vanto

#endif  // VANTO_COMMON_MACHINE_IDENTITY_H_

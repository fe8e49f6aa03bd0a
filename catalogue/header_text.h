#pragma once
// The firmware header text: eight lines of "key=value" that describe which
// device a firmware file is for. The lines come in a fixed order, and the line
// number alone says which key is expected:
//
//   bootloader=3                  zel_bl        "2" or "3", anything else 0xFFFF
//   bootloader version=0          zel_bl_ver    integer
//   class=26153                   zel_class     integer
//   versionH=1                    zel_verH      integer
//   versionL=10                   zel_verL      integer
//   platform=18                   zel_platform  integer
//   print=31                      zel_print     integer
//   date=01.07.2021 11:50:27      zel_date      text as it stands
//
// The file is the user's choice and may hold any bytes: the date, and a value
// quoted in a failure's message, are made text (catalogue/wire_text.h), so that
// a record, a JSON object or a terminal takes them as they are.
//
// Lines end with LF or CR LF; anything after the eighth line is ignored, and a
// text that ends early reads as empty lines. A line whose key is not the
// expected one has an empty value.
//
// An integer is: optional blanks, an optional sign, then decimal digits (within
// the signed 32-bit range) or "$", "0x" or "0X" and up to 32 bits of hex digits.
// Nothing may follow the digits. The field keeps the low 16 bits, so -1 gives
// 65535.

#include <istream>
#include <stdexcept>
#include <string>

#include "catalogue/firmware_header.h"

namespace zel {

// A header text that cannot be read or holds a value that is not an integer
// where one is needed. The message is meant for the user, e.g.
// "'26153 ' is not a valid integer value".
class EHeaderText : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The text after the first "=" of line when the text before it is exactly key,
// else empty.
std::string getKeyValue(const std::string& line, const std::string& key);

// Reads the eight header lines into header, storing each field as soon as its
// line is read, so on a failure the fields of the lines before it are already
// overwritten. Returns true or throws EHeaderText.
bool readHeaderText(std::istream& text, TBl3FileHeader& header);

// readHeaderText on the file at path; throws EHeaderText when it cannot be
// opened.
void readHeaderTextFile(const std::string& path, TBl3FileHeader& header);

} // namespace zel

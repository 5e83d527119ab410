#pragma once

#include <string>
#include <string_view>

// One line of a traffic log: a frame that a program sent or received, with its decoding. The
// form `lumarixctl monitor` prints and the windows' traffic log writes:
//
//   <ms> <-|-> <frame text>  | <code> <name>: <values> | <meaning>
//
//   "    1234 <- @ 12 02 #  | 12 routing of output 6: 02 | output 6 shows input 3"
//   "    1201 -> @ T 12 02  #  | 12 routing of output 6: 02 | write: output 6 to input 3"
//
// <ms> is the time since the log started, right-aligned in eight columns; "<-" marks what the
// device sent, "->" what the program sent. Control characters of the text are written as \r,
// \n or \xNN so that one frame stays one line. The values are the bytes after the code as
// pairs of hexadecimal digits; the meaning is given where the code is known. A text that is no
// frame (a firmware line) is shown as it is with no decoding. With `rawBytes` the frame's bytes
// follow in hexadecimal: " | bytes 40 20 31 32 ...".
enum class TrafficDirection { Received, Sent };

std::string TrafficLine(long long elapsedMs, TrafficDirection direction, std::string_view text,
                        bool rawBytes = false);

// The decoding part alone: "12 routing of output 6: 02 | output 6 shows input 3".
std::string DescribeFrame(TrafficDirection direction, std::string_view text);

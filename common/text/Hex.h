#pragma once

// The value of a hexadecimal digit ("0"-"9", "A"-"F", "a"-"f"), or -1 for any other character.
// Frames, firmware records and search answers all read their bytes as pairs of these.
constexpr int HexDigitValue(int ch) {
    if (ch >= '0' && ch <= '9') {
        return ch - '0';
    }
    if (ch >= 'A' && ch <= 'F') {
        return ch - 'A' + 10;
    }
    if (ch >= 'a' && ch <= 'f') {
        return ch - 'a' + 10;
    }
    return -1;
}

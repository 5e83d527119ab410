#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "common/firmware/LineTable.h"

// Derives the slg form of an Intel HEX file held in `hex`: a header line, the data records
// readdressed downwards from 0xFFE0, filler records at walk steps 100, 200 and 500, address and
// start records dropped, and the two end lines. `fillerByte` supplies the filler data, each
// value 0 to 253. Lines that are not records (fewer than five bytes) are copied as they are.
std::string DeriveSlg(const LineTable& hex, const std::function<std::uint8_t()>& fillerByte);

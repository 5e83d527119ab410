#pragma once

#include <array>
#include <concepts>
#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

// Every request frame of both programs, kept as the printf-style templates the device's
// documentation gives, interpreted by one formatter. A template's "%c" conversions take the
// row's marks in order ("@", the letter where the template has no letter of its own, "#"); each
// "%02x" takes one value's low byte and each "%04x" one value's low 16 bits, in lower-case hex.
// No request carries a line terminator.
enum class RequestKind {
    Read,                   // "@ R 0e #": any read of the control program
    Command,                // "@ T 50 #": write with no payload (reset, defaults)
    RouteOne,               // "@ T 11 02  #"
    RouteAll,               // "@ T 04  02 02 02 02 02 02 02 02 #"
    EdidWrite,              // "@ T 05 01 14 #"
    PowerOn,                // "@ T 0f 01 #"
    PowerOff,               // "@ T 0f 00 #"
    ByteWrite,              // "@ T 10  01 #": debug mode, upload start, device check
    IpConfigWrite,          // "@T40 " + 19 bytes + "#"
    NameWrite,              // "@ T 20 " + 16 name bytes grouped 5-5-3-1-1-1 + " #"
    HandshakeAnswer,        // "@ T 6001 " + ten hex digits + " #"
    LoaderModelQuery,       // "@W 95 #"
    LoaderHandshakeAnswer,  // "@W 9001 " + ten hex digits + " #"
    LoaderTransferStart,    // "@ W 94  00 0b36 #"
    LoaderRestart,          // "@ W 96 #"
};

struct RequestRow {
    RequestKind kind;
    std::string_view marks;
    std::string_view format;
};

// clang-format off
inline constexpr std::array<RequestRow, 15> kRequestRows{{
    {RequestKind::Read,          "@R#", "%c %c %02x %c"},
    {RequestKind::Command,       "@T#", "%c %c %02x %c"},
    {RequestKind::RouteOne,      "@T#", "%c %c %02x %02x  %c"},
    {RequestKind::RouteAll,      "@T#", "%c %c %02x  %02x %02x %02x %02x %02x %02x %02x %02x %c"},
    {RequestKind::EdidWrite,     "@T#", "%c %c %02x %02x %02x %c"},
    {RequestKind::PowerOn,       "@T#", "%c %c %02x 01 %c"},
    {RequestKind::PowerOff,      "@T#", "%c %c %02x 00 %c"},
    {RequestKind::ByteWrite,     "@T#", "%c %c %02x  %02x %c"},
    {RequestKind::IpConfigWrite, "@T#", "%c%c%02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x %02x%c"},
    {RequestKind::NameWrite,     "@T#", "%c %c %02x %02x%02x%02x%02x%02x %02x%02x%02x%02x%02x %02x%02x%02x %02x %02x %02x %c"},
    {RequestKind::HandshakeAnswer, "@T#", "%c %c %02x%02x %02x%02x%02x%02x%02x %c"},
    {RequestKind::LoaderModelQuery, "@#", "%cW %02x %c"},
    {RequestKind::LoaderHandshakeAnswer, "@#", "%cW %02x%02x %02x%02x%02x%02x%02x %c"},
    {RequestKind::LoaderTransferStart, "@#", "%c W %02x  %02x %04x %c"},
    {RequestKind::LoaderRestart, "@#", "%c W %02x %c"},
}};
// clang-format on

namespace request_detail {

// How often `f` holds "%" followed by `after` ('c' for a mark, '0' for a value).
constexpr std::size_t Conversions(std::string_view f, char after) {
    std::size_t n = 0;
    for (std::size_t i = 0; i + 1 < f.size(); ++i) {
        n += (f[i] == '%' && f[i + 1] == after) ? 1 : 0;
    }
    return n;
}

constexpr bool RowsAreInKindOrderAndMarksMatch() {
    for (std::size_t i = 0; i < kRequestRows.size(); ++i) {
        const auto& row = kRequestRows[i];
        if (static_cast<std::size_t>(row.kind) != i ||
            Conversions(row.format, 'c') != row.marks.size()) {
            return false;
        }
    }
    return true;
}
static_assert(RowsAreInKindOrderAndMarksMatch(), "one row per kind, a mark for every %c");

std::string Format(const RequestRow& row, std::initializer_list<unsigned> values);

}  // namespace request_detail

constexpr const RequestRow& RequestRowOf(RequestKind kind) {
    return kRequestRows[static_cast<std::size_t>(kind)];
}

// How many values (code first) a kind's template takes.
constexpr std::size_t ValueCount(RequestKind kind) {
    return request_detail::Conversions(RequestRowOf(kind).format, '0');
}

// BuildRequest<RequestKind::RouteOne>(0x11, 2) == "@ T 11 02  #". The number of values is
// checked against the template when compiling.
template <RequestKind Kind, std::integral... Values>
std::string BuildRequest(Values... values) {
    static_assert(sizeof...(Values) == ValueCount(Kind), "value count differs from the template");
    return request_detail::Format(RequestRowOf(Kind), {static_cast<unsigned>(values)...});
}

// The same from an array of bytes (the name, a handshake answer, the network record).
template <RequestKind Kind, std::integral Code, std::integral Byte, std::size_t N>
std::string BuildRequest(Code code, const std::array<Byte, N>& bytes) {
    static_assert(N + 1 == ValueCount(Kind), "value count differs from the template");
    return [&]<std::size_t... I>(std::index_sequence<I...>) {
        return BuildRequest<Kind>(code, bytes[I]...);
    }
    (std::make_index_sequence<N>{});
}

#include "platform/siblingnames.h"

#include <cstdint>
#include <cstdio>
#include <random>

namespace {

constexpr std::string_view kTemporaryTag = ".tmp-";
constexpr std::string_view kPreviousSuffix = ".prev";
constexpr std::size_t kHexDigits = 8;

std::string Hex(std::uint32_t value)
{
    char text[kHexDigits + 1];
    std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(value));
    return text;
}

// FNV-1a: stale temporaries outlive the build that named them, so the digest
// must not depend on the standard library's choice of hash.
std::uint32_t Digest(std::string_view text)
{
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : text)
        hash = (hash ^ c) * 16777619u;
    return hash;
}

// The longest beginning of the name within the limit that does not cut a
// UTF-8 character in two.
std::string_view Stem(std::string_view name, std::size_t nLimit)
{
    if (name.size() <= nLimit)
        return name;
    std::size_t cut = nLimit;
    while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80)
        --cut;
    return name.substr(0, cut);
}

std::size_t Room(long nNameMax, std::size_t nDecoration)
{
    auto limit = static_cast<std::size_t>(nNameMax);
    return limit > nDecoration ? limit - nDecoration : 0;
}

}  // namespace

CSiblingNames::CSiblingNames(std::string_view targetName, long nNameMax)
{
    std::size_t temporaryDecoration = kTemporaryTag.size() + kHexDigits + 1 + kHexDigits;
    m_strTemporaryPrefix = std::string(Stem(targetName, Room(nNameMax, temporaryDecoration)));
    m_strTemporaryPrefix += kTemporaryTag;
    m_strTemporaryPrefix += Hex(Digest(targetName)) + "-";
    m_strPrevious = std::string(Stem(targetName, Room(nNameMax, kPreviousSuffix.size())));
    m_strPrevious += kPreviousSuffix;
}

std::string CSiblingNames::NewTemporary() const
{
    return m_strTemporaryPrefix + Hex(static_cast<std::uint32_t>(std::random_device{}()));
}

bool CSiblingNames::IsTemporary(std::string_view name) const
{
    if (name.size() != m_strTemporaryPrefix.size() + kHexDigits || !name.starts_with(m_strTemporaryPrefix))
        return false;
    return name.substr(m_strTemporaryPrefix.size()).find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

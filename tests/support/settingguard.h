#pragma once

#include <type_traits>
#include <utility>

// Gives a setting of the program a test's value for as long as it lives and
// then puts the one before back, on every way out of the test.
template <typename T>
class CSettingGuard
{
public:
    CSettingGuard(T& setting, std::type_identity_t<T> value)
        : m_setting(setting), m_previous(std::exchange(setting, std::move(value)))
    {
    }
    ~CSettingGuard() { m_setting = std::move(m_previous); }
    CSettingGuard(const CSettingGuard&) = delete;
    CSettingGuard& operator=(const CSettingGuard&) = delete;

private:
    T& m_setting;
    T m_previous;
};

#pragma once

#include <QLocale>
#include <clocale>
#include <span>
#include <string>

// Switches the process to the first available locale of a list for one test and restores the old one.
class LocaleGuard
{
public:
    explicit LocaleGuard(std::span<const char* const> candidates)
    {
        if (const char* current = std::setlocale(LC_ALL, nullptr))
            m_previous = current;
        for (const char* name : candidates)
            if (std::setlocale(LC_ALL, name))
            {
                m_active = name;
                break;
            }
    }
    ~LocaleGuard() { std::setlocale(LC_ALL, m_previous.c_str()); }
    LocaleGuard(const LocaleGuard&) = delete;
    LocaleGuard& operator=(const LocaleGuard&) = delete;

    bool Active() const { return !m_active.empty(); }
    const std::string& Name() const { return m_active; }

private:
    std::string m_previous = "C";
    std::string m_active;
};

// Pins the locale of the texts shown to a person (Qt's default locale, which the program's number formatter
// follows) for one test and restores the old one. The C library's locale is left as the run has it, so the
// files a test writes meanwhile still prove that they ignore the user's locale.
class DisplayLocaleGuard
{
public:
    explicit DisplayLocaleGuard(const QLocale& shown) { QLocale::setDefault(shown); }
    ~DisplayLocaleGuard() { QLocale::setDefault(m_previous); }
    DisplayLocaleGuard(const DisplayLocaleGuard&) = delete;
    DisplayLocaleGuard& operator=(const DisplayLocaleGuard&) = delete;

private:
    QLocale m_previous;
};

// The decimal-comma locales tried by tests that prove file numbers ignore the user's locale.
inline constexpr const char* kCommaLocales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "nl_NL.UTF-8"};
inline constexpr const char* kCLocale[] = {"C"};

// What the files in tests/unit/fixtures hold, as the program wrote them on
// 2026-12-13 (their marked records checked with another AES
// implementation): fixtures/pvconf.dat, the settings saved with the values
// below, and fixtures/ro.dat, the language file the enc_resource tool made
// of the Romanian lines below (code page 1250, CRLF line ends).
#pragma once

#include <cstdint>
#include <string>

#include "StoredFixtures.h"

struct StoredSettings {
    const char* serverHost = "relay.pelvane.net";
    const char* backupServerHost = "backup.pelvane.test";
    int32_t volumePercent = 70;
    const char* userName = "alice@pelvane.test";
    const char* password = "demo pass 2026";
    uint16_t port = 11510;
    int32_t languageIndex = 4;
    int32_t soundsEnabled = 0;
};

struct StoredLanguageLine {
    const char* ansi;
    const wchar_t* shown;
};

const StoredLanguageLine kStoredLanguageLines[] = {
    {"Autentificare", L"Autentificare"},
    {"", L""},
    {"Fi\xBAier primit: \xE3\xEE\xE2\xBA\xFE", L"Fi\x015Fier primit: \x0103\x00EE\x00E2\x015F\x0163"},
    {"Conexiunea cu serverul a fost pierdut\xE3.", L"Conexiunea cu serverul a fost pierdut\x0103."},
};

// The source file the tool read.
inline std::string StoredLanguageSource()
{
    std::string source;
    for (const StoredLanguageLine& line : kStoredLanguageLines)
        source += std::string(line.ansi) + "\r\n";
    return source;
}

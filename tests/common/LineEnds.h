#pragma once
// What a program of ours printed, with its line ends as the tests' expectations write them.

#include <QByteArray>
#include <gtest/gtest.h>

#include <string>

namespace mdrv::test {

// On Windows every line must end with CRLF, as Windows programs end them; the text comes
// back with "\n" alone. Elsewhere it comes back as it is.
inline std::string WithUnixLineEnds(QByteArray text) {
#ifdef _WIN32
    EXPECT_EQ(text.count('\n'), text.count("\r\n")) << text.toStdString();
    text.replace("\r\n", "\n");
#endif
    return text.toStdString();
}

} // namespace mdrv::test

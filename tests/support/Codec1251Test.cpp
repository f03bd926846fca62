// The code page's own table, used where no Qt is linked (messages of the model), against the
// system's converter that the widgets use.
#include "support/Codec1251.h"
#include "model/Cp1251.h"

#include <gtest/gtest.h>

using namespace mdrv;

TEST(Codec1251, TheModelsTableAgreesWithTheConverterOnEveryByte) {
    for (int byte = 0; byte < 256; ++byte) {
        if (byte == 0x98) {
            continue; // undefined in the code page; converters differ on it
        }
        const std::string one(1, static_cast<char>(byte));
        EXPECT_EQ(Cp1251ToUtf8(one), FromCp1251(one).toStdString()) << byte;
    }
}

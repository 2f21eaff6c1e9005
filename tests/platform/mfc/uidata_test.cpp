#include "platform/mfc/uidata.h"

#include <gtest/gtest.h>

namespace {

TEST(UiData, EmbeddedDataParses) { EXPECT_NO_THROW(mfc::ValidateEmbeddedUiData()); }

}  // namespace

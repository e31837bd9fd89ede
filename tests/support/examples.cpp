/*
 * Reads a named program from the source tree's examples folder and compiles it, turning read and
 * compile failures into non-fatal gtest failures.
 */
#include "support/examples.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/source_file.h"
#include "driver/driver.h"

namespace qel::testing_examples {

Program CompileExample(const char* name) {
    Document document;
    TextEncoding encoding = TextEncoding::Gbk;
    std::string error;
    const std::filesystem::path path = std::filesystem::path(QEL_SOURCE_DIR) / "examples" / name;
    if (!ReadSourceFile(path, document, encoding, error)) {
        ADD_FAILURE() << name << ": " << error;
        // The empty Program lets the calling test continue after the failure is recorded.
        return {};
    }
    CompileResult result = CompileDocument(document, path.u16string());
    EXPECT_TRUE(result.Succeeded) << name;
    return result.Code;
}

}  // namespace qel::testing_examples

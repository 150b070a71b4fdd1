/*
 * Checks that the app-page handler serves compiled-in files whole or by inclusive byte range,
 * answers 416 for a start past the end, and answers 404 for unknown or encoded dot-dot paths.
 */
#include <gtest/gtest.h>

#include <string>

#include "schemes/app_page.hpp"
#include "util/embedded.hpp"

namespace zt {
namespace {

TEST(AppPage, ServesCompiledInFilesWholeOrByByteRange) {
  const std::string uri = "ztapp://localhost/index.html";
  SchemeResponse whole = serve_app_page(uri);
  ASSERT_EQ(whole.status, 200);
  ASSERT_GE(whole.body.size(), 10u);
  EXPECT_TRUE(whole.header("Content-Security-Policy"));

  // The range 2-5 is inclusive, so it gives four bytes starting at offset 2.
  SchemeResponse part = serve_app_page(uri, "bytes=2-5");
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, whole.body.substr(2, 4));
  EXPECT_EQ(part.header("Content-Range"), "bytes 2-5/" + std::to_string(whole.body.size()));

  SchemeResponse tail = serve_app_page(uri, "bytes=3-");
  EXPECT_EQ(tail.body, whole.body.substr(3));

  // A start equal to the size points past the last byte.
  SchemeResponse past = serve_app_page(uri, "bytes=" + std::to_string(whole.body.size()) + "-");
  EXPECT_EQ(past.status, 416);
  EXPECT_EQ(past.header("Content-Range"), "bytes */" + std::to_string(whole.body.size()));

  EXPECT_EQ(serve_app_page("ztapp://localhost/no-such-file.js", "bytes=0-1").status, 404);
  EXPECT_EQ(serve_app_page("ztapp://localhost/%2e%2e%2fCMakeLists.txt").status, 404);
}

}  // namespace
}  // namespace zt

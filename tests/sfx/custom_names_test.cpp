/*
 * Checks how a picked file's path becomes a clip: audio_extension gives its lowercased accepted
 * extension, clip_stem its name without that extension, clip_slug an id part, and
 * clip_display_name a readable name. The slug lowercases, turns each run of other characters into
 * one hyphen, trims hyphens at the ends, and is cut to 60 characters. The display name turns
 * underscores and hyphens into spaces and trims. Either falls back to "sound" or "Sound" when
 * nothing is left.
 */
#include <gtest/gtest.h>

#include <string>

#include "sfx/custom.hpp"

namespace zt {
namespace {

TEST(SfxCustomNames, SlugNameAndExtensionOfAPickedFile) {
  struct Case { std::string path; std::string ext; std::string slug; std::string name; };
  const Case cases[] = {
      {"/home/u/Sounds/Door Slam (1).WAV", "wav", "door-slam-1", "Door Slam (1)"},
      {"big_boom-2.mp3", "mp3", "big-boom-2", "big boom 2"},
      {"/x/archive.tar.flac", "flac", "archive-tar", "archive.tar"},
      {"---.ogg", "ogg", "sound", "Sound"},
      {"/x/Caf\xC3\xA9 Ambience.aiff", "aiff", "caf-ambience", "Caf\xC3\xA9 Ambience"},
      {"/x/\xE2\x84\xAA" "ick.m4a", "m4a", "kick", "\xE2\x84\xAA" "ick"},  // KELVIN SIGN lowers to "k"
      {"/x/" + std::string(59, 'a') + " b.wav", "wav", std::string(59, 'a') + "-", std::string(59, 'a') + " b"},
      {"/x/" + std::string(70, 'z') + ".aac", "aac", std::string(60, 'z'), std::string(70, 'z')},
      {"/x/  _hi_  .AIF", "aif", "hi", "hi"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(audio_extension(c.path).value_or("<none>"), c.ext) << c.path;
    EXPECT_EQ(clip_slug(clip_stem(c.path)), c.slug) << c.path;
    EXPECT_EQ(clip_display_name(clip_stem(c.path)), c.name) << c.path;
  }
}

TEST(SfxCustomNames, PathsWithoutAnAcceptedExtension) {
  // A hidden name, an unlisted extension, no dot at all, a trailing slash, ".." and an empty path
  // all give no extension.
  for (const char* path : {".wav", "/x/.wav", "notes.txt", "song.WMA", "boom", "/x/y.wav/", "..", "/x/wav", ""})
    EXPECT_FALSE(audio_extension(path)) << path;
  // A stem that is not valid UTF-8 becomes "sound".
  EXPECT_EQ(clip_stem("/x/\xFF\xFE.wav"), "sound");  // not UTF-8
}

}  // namespace
}  // namespace zt

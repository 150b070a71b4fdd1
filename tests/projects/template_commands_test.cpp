/*
 * Checks the built-in project templates against the expected table below and against the folders
 * under the source tree's templates directory, then drives the project_from_template command
 * through a test app. The BuiltinTemplates tests read only the compiled table, its JSON list and
 * find_template. The TemplateCommands tests call commands through t.call and read back what the
 * store wrote to disk. Both the list and the records are compared with kExpected index by index,
 * so the table's order is part of what is tested.
 */
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <set>

#include "projects/templates.hpp"
#include "support/fakes.hpp"
#include "util/fs.hpp"

namespace zt {
namespace {

namespace fs = std::filesystem;

// Rooted at ZT_SOURCE_DIR, so the folder checks read the source checkout itself; each template's
// folder is named by its id.
const fs::path kTemplatesDir = fs::path(ZT_SOURCE_DIR) / "templates";

// One expected template: files lists the paths in the exact order its record must carry them, and
// EachRootIsTheMainCompositionOfItsDuration needs index.html to come first.
struct Expected {
  std::string id, title;
  // Compared with == against both the list's duration and the parsed data-duration of the
  // template's root, so a value such as 5.667 must be written the same way in all three places.
  double duration;
  std::vector<std::string> files;
};

// Each template's description as the templates screen shows it, by id.
const std::map<std::string, std::string> kDescriptions = {
    {"demodex",
     "An illustrated science explainer with a narrated voice, word by word captions and scene changes on every sentence."},
    {"outspend",
     "A narrated explainer about the LTV to CAC ratio, with bar charts, timelines and a cost curve drawn on every sentence, and word by word captions."},
    {"hundred-users",
     "A counter fills a crowd of 100 people, then a slot machine spins through the social networks and lands on Reddit."},
    {"app-stores",
     "A 3D iPhone turns once while App Store and Google Play cards pop in at its sides."},
    {"three-paths",
     "A diagram that goes from idea to build to launch, then splits into three paths, with the camera gliding over it."},
    {"space-pullback",
     "The camera pulls back from a stick figure into a sky of galaxies, a ringed planet and shooting stars."},
    {"jury-trial",
     "A 3D courtroom fills with twelve Claude jurors while the camera pulls back, with word by word captions."},
    {"world-idea",
     "A turning Earth, a light bulb that switches on and a laptop and iPhone that show your app."},
    {"every-rep",
     "A fitness app ad where one rep grows into sets, a streak, a year of workouts and a brand card, with its soundtrack."},
};

// The table the templates screen and the copies rely on, in its order.
const std::vector<Expected> kExpected = {
    {"demodex",
     "Face mites",
     52.85,
     {"index.html", "style.css", "motion.js", "assets/voice.m4a", "assets/fonts/plus-jakarta-sans.woff2",
      "assets/fonts/lora-italic.woff2"}},
    {"outspend",
     "Outspend your competitors",
     121.6,
     {"index.html", "style.css", "motion.js", "assets/voice.m4a", "assets/fonts/inter.woff2",
      "assets/fonts/instrument-serif.woff2"}},
    {"hundred-users",
     "Find 100 users",
     13.0,
     {"index.html", "style.css", "motion.js", "assets/fonts/plus-jakarta-sans.woff2"}},
    {"app-stores", "App store launch", 5.667, {"index.html", "style.css", "motion.js", "assets/fonts/inter.woff2"}},
    {"three-paths", "Three paths", 12.5, {"index.html", "style.css", "motion.js", "assets/fonts/plus-jakarta-sans.woff2"}},
    {"space-pullback",
     "Space pullback",
     5.333,
     {"index.html", "style.css", "stickman.js", "motion.js", "assets/swoosh.wav", "assets/fonts/inter.woff2"}},
    {"jury-trial",
     "Jury of Claudes",
     2.933,
     {"index.html", "style.css", "motion.js", "assets/fonts/inter.woff2", "assets/fonts/lora-italic.woff2"}},
    {"world-idea",
     "World idea",
     6.5,
     {"index.html", "style.css", "phone-screen.js", "motion.js", "assets/fonts/plus-jakarta-sans.woff2"}},
    {"every-rep",
     "Every rep adds up",
     15.0,
     {"index.html", "style.css", "scene.js", "motion.js", "assets/fonts/instrument-serif-italic.woff2",
      "assets/fonts/montserrat.woff2", "assets/soundtrack.m4a"}},
};

// Every regular file below `dir` (links followed), as "/"-separated relative paths.
std::set<std::string> files_below(const fs::path& dir) {
  std::set<std::string> out;
  // Only regular files are counted, so an empty folder adds nothing. Paths are made relative and
  // generic, so a nested font comes out as "assets/fonts/inter.woff2".
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) out.insert(e.path().lexically_relative(dir).generic_string());
  return out;
}

std::string read(const fs::path& p) {
  auto r = read_file(p);
  // A failed read is recorded with its path, and the empty string returned makes the comparison
  // that follows fail as well instead of stopping the test.
  EXPECT_TRUE(r) << p;
  return r.value_or("");
}

// The files a project holds without any template: the store's own.
std::set<std::string> standard_files() {
  // Copies are compared with this set plus the template's files as an exact set, so a file the
  // store starts writing for every project must be added here.
  return {"CLAUDE.md", "AGENTS.md", "hyperframes.json", ".zentrope/project.json", ".zentrope/chat.json"};
}

struct TemplateCommands : ::testing::Test {
  test::TestApp t;
  // Dereferences the looked-up folder directly, so it assumes the project exists.
  fs::path dir_of(const ojson& meta) { return *t.app->projects.project_dir(meta["id"].get<std::string>()); }
  ojson copy(const std::string& id) {
    // Fails the test with the command's own error text and returns an empty ojson so the test goes
    // on to its later checks.
    auto r = t.call("project_from_template", {{"templateId", id}});
    EXPECT_TRUE(r) << r.error();
    return r.value_or(ojson());
  }
};

TEST(BuiltinTemplates, ListGivesTheFourFieldsOfEachInTableOrder) {
  const ojson list = templates_list_json();
  ASSERT_EQ(list.size(), kExpected.size());
  for (size_t i = 0; i < kExpected.size(); ++i) {
    std::vector<std::string> keys;
    // Collecting the keys in the order items() yields them checks the order of the four fields,
    // not just that they are present.
    for (const auto& [k, v] : list[i].items()) keys.push_back(k);
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "title", "description", "duration"}));
    EXPECT_EQ(list[i]["id"], kExpected[i].id);
    EXPECT_EQ(list[i]["title"], kExpected[i].title);
    EXPECT_EQ(list[i]["description"], kDescriptions.at(kExpected[i].id)) << kExpected[i].id;
    EXPECT_EQ(list[i]["duration"].get<double>(), kExpected[i].duration);
  }
  // The compact form pins the number formatting: 52.85 is written as it stands.
  EXPECT_EQ(to_compact(list.front()),
            R"({"id":"demodex","title":"Face mites","description":"An illustrated science explainer with a )"
            R"(narrated voice, word by word captions and scene changes on every sentence.","duration":52.85})");
  // A whole duration keeps its ".0", so 15.0 is not written as "15".
  EXPECT_EQ(to_compact(list.back()["duration"]), "15.0");
  EXPECT_EQ(list.back()["id"], "every-rep");
}

TEST(BuiltinTemplates, RecordsCarryExactlyTheirFoldersFilesInTableOrder) {
  ASSERT_EQ(BUILTIN_TEMPLATES.size(), kExpected.size());
  for (size_t i = 0; i < kExpected.size(); ++i) {
    const auto& rec = BUILTIN_TEMPLATES[i];
    const auto& want = kExpected[i];
    SCOPED_TRACE(want.id);
    std::vector<std::string> paths;
    for (const auto& f : rec.files) paths.emplace_back(f.path);
    // Three checks must agree: the record's paths in table order, the folder holding exactly those
    // files (a stray file fails the set comparison), and each embedded content equalling the
    // folder's bytes.
    EXPECT_EQ(paths, want.files);
    const fs::path folder = kTemplatesDir / want.id;
    ASSERT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(files_below(folder), std::set<std::string>(want.files.begin(), want.files.end()));
    for (const auto& f : rec.files) EXPECT_TRUE(f.content == read(folder / f.path)) << f.path;
  }
}

// Compares data pointers, not contents, so every record that uses a shared font must point at one
// embedded copy.
TEST(BuiltinTemplates, SharedFontsAreStoredOnce) {
  auto font = [](std::string_view id, std::string_view path) {
    const BuiltinTemplate* t = find_template(id);
    for (const auto& f : t->files)
      if (f.path == path) return f.content;
    // A missing path gives an empty view. The ASSERT_FALSE on each first lookup stops two missing
    // fonts from passing by comparing two empty views.
    return std::string_view();
  };
  const auto inter = font("outspend", "assets/fonts/inter.woff2");
  ASSERT_FALSE(inter.empty());
  EXPECT_EQ(inter.data(), font("jury-trial", "assets/fonts/inter.woff2").data());
  EXPECT_EQ(inter.data(), font("app-stores", "assets/fonts/inter.woff2").data());
  EXPECT_EQ(inter.data(), font("space-pullback", "assets/fonts/inter.woff2").data());
  const auto jakarta = font("hundred-users", "assets/fonts/plus-jakarta-sans.woff2");
  ASSERT_FALSE(jakarta.empty());
  EXPECT_EQ(jakarta.data(), font("three-paths", "assets/fonts/plus-jakarta-sans.woff2").data());
  EXPECT_EQ(jakarta.data(), font("world-idea", "assets/fonts/plus-jakarta-sans.woff2").data());
  EXPECT_EQ(jakarta.data(), font("demodex", "assets/fonts/plus-jakarta-sans.woff2").data());
  const auto lora = font("jury-trial", "assets/fonts/lora-italic.woff2");
  ASSERT_FALSE(lora.empty());
  EXPECT_EQ(lora.data(), font("demodex", "assets/fonts/lora-italic.woff2").data());
}

TEST(BuiltinTemplates, EachRootIsTheMainCompositionOfItsDuration) {
  // \b keeps the match to a real div tag with an id attribute of exactly "root". Only the first
  // such tag is read.
  const std::regex root_tag(R"(<div\b[^>]*\bid="root"[^>]*>)");
  // Collects every data-* attribute of the root tag; if a name repeats, the later value overwrites
  // the earlier one in the map.
  const std::regex attr(R"re(\b(data-[a-z-]+)="([^"]*)")re");
  for (const auto& rec : BUILTIN_TEMPLATES) {
    SCOPED_TRACE(std::string(rec.id));
    ASSERT_FALSE(rec.files.empty());
    // The root is looked for only in the first file, so index.html must lead each record.
    ASSERT_EQ(rec.files.front().path, "index.html");
    const std::string html(rec.files.front().content);
    std::smatch tag;
    ASSERT_TRUE(std::regex_search(html, tag, root_tag));
    std::map<std::string, std::string> attrs;
    const std::string text = tag.str();
    for (std::sregex_iterator it(text.begin(), text.end(), attr), end; it != end; ++it)
      attrs[(*it)[1].str()] = (*it)[2].str();
    EXPECT_EQ(attrs["data-composition-id"], "main");
    EXPECT_EQ(attrs["data-start"], "0");
    EXPECT_EQ(attrs["data-width"], "1080");
    EXPECT_EQ(attrs["data-height"], "1920");
    ASSERT_FALSE(attrs["data-duration"].empty());
    // Each root must be the composition "main", start at 0, be 1080 by 1920, and have a duration
    // that parses to the record's value: "2.933" gives 2.933.
    EXPECT_EQ(std::stod(attrs["data-duration"]), rec.duration);
  }
}

TEST_F(TemplateCommands, CopyWritesTheTemplatesFilesBesideTheStandardOnes) {
  // The agent is taken from the settings at copy time: this copy gets codex, and the one after the
  // switch to claude gets claude.
  ASSERT_TRUE(t.call("settings_set", {{"settings", {{"agent", "codex"}}}}));
  const ojson apps = copy("app-stores");
  EXPECT_EQ(apps["title"], "App store launch");
  EXPECT_EQ(apps["agent"], "codex");
  // A fresh copy has equal createdAt and updatedAt.
  EXPECT_EQ(apps["createdAt"], apps["updatedAt"]);
  const fs::path a = dir_of(apps);
  auto want = standard_files();
  want.insert({"index.html", "style.css", "motion.js", "assets/fonts/inter.woff2"});
  // A 3D template's three.js travels with it, so that it renders offline.
  want.insert({"node_modules/three/build/three.module.min.js", "node_modules/three/build/three.core.min.js",
               "node_modules/three/LICENSE", "node_modules/three/package.json"});
  // An exact set: the standard files, the template's own files and the bundled three.js files, and
  // nothing else.
  EXPECT_EQ(files_below(a), want);
  for (const auto& f : find_template("app-stores")->files) EXPECT_TRUE(read(a / f.path) == f.content) << f.path;
  // The command's answer must match the meta on disk after it is read back through
  // ProjectStore::read_meta and serialised the same way.
  EXPECT_EQ(to_compact(apps), to_compact(meta_to_json(*ProjectStore::read_meta(*t.app->projects.meta_path(apps["id"])))));

  ASSERT_TRUE(t.call("settings_set", {{"settings", {{"agent", "claude"}}}}));
  const ojson out = copy("outspend");
  EXPECT_EQ(out["agent"], "claude");
  const fs::path o = dir_of(out);
  const BuiltinTemplate& rec = *find_template("outspend");
  for (const auto& f : rec.files) EXPECT_TRUE(read(o / f.path) == f.content) << f.path;
  EXPECT_TRUE(fs::is_regular_file(o / "assets/voice.m4a"));
  EXPECT_TRUE(fs::is_regular_file(o / "assets/fonts/inter.woff2"));
  EXPECT_TRUE(fs::is_regular_file(o / "assets/fonts/instrument-serif.woff2"));
  // Both copies stay listed; the second did not replace the first.
  EXPECT_EQ(t.call("projects_list")->size(), 2u);
}

// Copying one template twice gives distinct ids and identical files. Files under .zentrope/ are
// skipped because those are written per project.
TEST_F(TemplateCommands, TwoCopiesDifferOnlyInTheirIds) {
  const ojson a = copy("demodex");
  const ojson b = copy("demodex");
  EXPECT_NE(a["id"], b["id"]);
  EXPECT_EQ(a["title"], "Face mites");
  const fs::path da = dir_of(a), db = dir_of(b);
  auto files = files_below(da);
  EXPECT_EQ(files, files_below(db));
  for (const auto& f : files)
    if (!f.starts_with(".zentrope/")) EXPECT_EQ(read(da / f), read(db / f)) << f;
}

TEST_F(TemplateCommands, AnIdThatIsNotExactlyATemplatesCreatesNothing) {
  // Lookup is exact: a change of case, surrounding spaces, an empty id and an underscore in place
  // of the hyphen are all refused with the same sentence.
  for (const char* id : {"App-stores", "APP-STORES", "app-stores ", " app-stores", "", "app_stores"}) {
    EXPECT_EQ(t.call("project_from_template", {{"templateId", id}}).error(), "That template does not exist.") << id;
  }
  // The projects root stays empty, so a refused id leaves no folder behind.
  EXPECT_TRUE(fs::is_empty(t.app->projects.root()));
}

TEST_F(TemplateCommands, AFailedWriteRemovesTheHalfMadeProject) {
  // "index.html" is written as a file, so the next file cannot make it its folder: a write
  // failure that no permission bit can hide, so it holds when the tests run as root too.
  static const char bytes[] = "<html></html>";
  const BuiltinTemplate broken{.id = "broken",
                               .title = "Broken",
                               .description = "",
                               .files = {{"index.html", bytes}, {"index.html/style.css", "x"}},
                               .duration = 1};
  // Called directly with a record that is not in the table, which the command could not reach.
  auto r = project_from_template(t.app->projects, broken, "claude");
  ASSERT_FALSE(r);
  // The fixed prefix is followed by the system's message for a path whose parent is a file.
  EXPECT_EQ(r.error(), "Could not create the project: Not a directory");
  // Gone from the list at once, and its files once the trash is cleared.
  ASSERT_TRUE(t.app->projects.trash().wait_idle(std::chrono::seconds(60)));
  for (const auto& entry : fs::directory_iterator(t.app->projects.root()))
    EXPECT_EQ(entry.path(), t.app->projects.trash().folder());
  EXPECT_TRUE(fs::is_empty(t.app->projects.trash().folder()));
  EXPECT_EQ(to_compact(*t.call("projects_list")), "[]");

  // A store that cannot make the project answers with its own sentence.
  ProjectStore nowhere(t.app->projects.root() / "index-file");
  ASSERT_TRUE(write_file_atomic(nowhere.root(), "not a folder"));
  auto refused = project_from_template(nowhere, *find_template("app-stores"), "claude");
  ASSERT_FALSE(refused);
  // Only the prefix is checked; the system's reason that follows it is not pinned.
  EXPECT_TRUE(refused.error().starts_with("Could not create the project: ")) << refused.error();
}

}  // namespace
}  // namespace zt

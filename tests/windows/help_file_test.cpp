// The generated help file in Wine's WinHelp viewer: it opens at its contents
// and at every help context the programs use (the viewer's text begins with
// the topic's title). Wine's viewer shows no pop-ups (HELP_WM_HELP returns
// FALSE, HELP_CONTEXTPOPUP is a stub), so the controls' topics are opened
// as ordinary topics. Every WinHelp call runs on a thread of its own,
// so an error box of the viewer fails the test instead of blocking it.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "ombjplug/help_ids.h"
#include "window_picture.h"

namespace {

std::string WindowsPath(std::string unixPath) {
  for (char& c : unixPath)
    if (c == '/') c = '\\';
  return "Z:" + unixPath;
}

// IDH_ name -> title, and the contents' title, from the topic source.
struct TopicTitles {
  std::string contents;
  std::map<std::string, std::string> byContext;
};

TopicTitles ReadTopicTitles(const char* path) {
  TopicTitles titles;
  std::ifstream in(path);
  std::string line, context;
  bool first = true;
  while (std::getline(in, line)) {
    std::smatch m;
    if (std::regex_match(line, m, std::regex(R"(@topic\s+\w+\s*(\w*)\s*)"))) {
      context = m[1];
    } else if (std::regex_match(line, m, std::regex(R"(@title\s+(.*))"))) {
      if (first) titles.contents = m[1];
      if (!context.empty()) titles.byContext[context] = m[1];
      first = false;
    }
  }
  return titles;
}

std::map<std::string, DWORD> ReadHelpContexts(const char* path) {
  std::map<std::string, DWORD> numbers;
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    std::smatch m;
    if (std::regex_match(line, m, std::regex(R"(#define\s+(IDH_\w+)\s+(\d+)\s*)")))
      numbers[m[1]] = static_cast<DWORD>(std::stoul(m[2]));
  }
  return numbers;
}

std::string ClassOf(HWND window) {
  char name[64] = {};
  GetClassNameA(window, name, sizeof name);
  return name;
}

// The text of every rich edit control of every top-level window of other
// processes: what the viewer shows in its windows and pop-ups, each
// beginning with the title of its topic.
BOOL CALLBACK CollectRichEditText(HWND child, LPARAM param) {
  if (ClassOf(child).rfind("RichEdit", 0) != 0) return TRUE;
  char text[8192] = {};
  DWORD_PTR length = 0;
  SendMessageTimeoutA(child, WM_GETTEXT, sizeof text, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000,
                      &length);
  reinterpret_cast<std::vector<std::string>*>(param)->push_back(text);
  return TRUE;
}

BOOL CALLBACK CollectWindowText(HWND top, LPARAM param) {
  DWORD process = 0;
  GetWindowThreadProcessId(top, &process);
  if (process != GetCurrentProcessId() && IsWindowVisible(top)) EnumChildWindows(top, CollectRichEditText, param);
  return TRUE;
}

std::vector<std::string> ViewerTexts() {
  std::vector<std::string> texts;
  EnumWindows(CollectWindowText, reinterpret_cast<LPARAM>(&texts));
  return texts;
}

// Waits until the viewer shows a topic with this title; *seen gets what it
// shows otherwise.
bool WaitForTopic(const std::string& title, std::string* seen) {
  for (int i = 0; i < 100; ++i) {
    seen->clear();
    for (const std::string& text : ViewerTexts()) {
      if (text.rfind(title, 0) == 0) return true;
      *seen += text + "\n";
    }
    Sleep(100);
  }
  return false;
}

// Runs a WinHelp call on its own thread; false when it has not returned
// within a generous while (the viewer is showing an error box).
struct HelpJob {
  std::function<BOOL()> call;
  BOOL result = FALSE;
};

DWORD WINAPI RunHelpJob(void* param) {
  auto* job = static_cast<HelpJob*>(param);
  job->result = job->call();
  return 0;
}

bool CallHelp(std::function<BOOL()> call) {
  HelpJob job{std::move(call)};
  HANDLE thread = CreateThread(nullptr, 0, RunHelpJob, &job, 0, nullptr);
  if (!thread) return false;
  const bool returned = WaitForSingleObject(thread, 30000) == WAIT_OBJECT_0;
  if (!returned) TerminateThread(thread, 1);
  CloseHandle(thread);
  return returned && job.result;
}

// The tops of the lines of text in picture, inside rect (picture
// coordinates): rows with dark pixels, a line being a run of such rows.
std::vector<int> TextLineTops(const robot::Picture& picture, const RECT& rect) {
  std::vector<int> tops;
  bool inLine = false;
  for (int y = std::max<LONG>(rect.top, 0); y < std::min<LONG>(rect.bottom, picture.height); ++y) {
    bool ink = false;
    for (int x = std::max<LONG>(rect.left, 0); x < std::min<LONG>(rect.right, picture.width) && !ink; ++x) {
      const uint8_t* p = picture.Pixel(x, y);
      ink = p[0] * 114 + p[1] * 587 + p[2] * 299 < 110 * 1000;
    }
    if (ink && !inLine) tops.push_back(y);
    inLine = ink;
  }
  return tops;
}

BOOL CALLBACK FindRichEdit(HWND child, LPARAM param) {
  if (ClassOf(child).rfind("RichEdit", 0) != 0) return TRUE;
  *reinterpret_cast<HWND*>(param) = child;
  return FALSE;
}

class HelpFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    owner_ = CreateWindowA("STATIC", "help owner", WS_OVERLAPPEDWINDOW, 0, 0, 200, 100, nullptr, nullptr, nullptr,
                           nullptr);
    ASSERT_NE(owner_, nullptr);
  }
  void TearDown() override {
    CallHelp([this] { return WinHelpA(owner_, help_.c_str(), HELP_QUIT, 0); });
    DestroyWindow(owner_);
  }

  HWND owner_ = nullptr;
  const std::string help_ = WindowsPath(OMB_HELP_FILE);
};

TEST_F(HelpFileTest, OpensAtItsContentsAndAtEveryHelpContext) {
  const TopicTitles titles = ReadTopicTitles(OMB_HELP_TOPICS);
  const std::map<std::string, DWORD> numbers = ReadHelpContexts(OMB_HELP_IDS);
  ASSERT_FALSE(titles.contents.empty());
  ASSERT_GE(numbers.size(), 22u);  // 1, 4, 5 and the controls' topics

  std::string seen;
  ASSERT_TRUE(CallHelp([this] { return WinHelpA(owner_, help_.c_str(), HELP_CONTENTS, 0); }));
  EXPECT_TRUE(WaitForTopic(titles.contents, &seen)) << "contents; the viewer shows:\n" << seen;

  for (const auto& [name, number] : numbers) {
    SCOPED_TRACE(name);
    ASSERT_EQ(titles.byContext.count(name), 1u) << "no topic for " << name;
    const std::string& title = titles.byContext.at(name);
    const DWORD context = number;
    ASSERT_TRUE(CallHelp([this, context] { return WinHelpA(owner_, help_.c_str(), HELP_CONTEXT, context); }));
    EXPECT_TRUE(WaitForTopic(title, &seen)) << "context " << number << "; the viewer shows:\n" << seen;
  }

  // A picture of one topic as the viewer draws it.
  ASSERT_TRUE(CallHelp([this] { return WinHelpA(owner_, help_.c_str(), HELP_CONTEXT, IDH_OPTIONS); }));
  ASSERT_TRUE(WaitForTopic(titles.byContext.at("IDH_OPTIONS"), &seen));
  HWND viewer = FindWindowA("MS_WINHELP", nullptr);
  ASSERT_NE(viewer, nullptr);
  robot::Picture picture;
  ASSERT_TRUE(robot::GrabSettledWindow(viewer, 10000, &picture));
  EXPECT_GT(robot::CountColours(picture), 8);
  std::string error;
  EXPECT_TRUE(robot::WritePng(WindowsPath(OMB_ARTEFACTS_DIR) + "\\help-options-topic.png", picture, &error)) << error;

  // Paragraphs stand apart: the topic's three paragraphs wrap into lines
  // one line pitch apart, and the pitch across a paragraph break is larger
  // by a visible gap.
  HWND text = nullptr;
  EnumChildWindows(viewer, FindRichEdit, reinterpret_cast<LPARAM>(&text));
  ASSERT_NE(text, nullptr);
  RECT frame, area;
  GetWindowRect(viewer, &frame);
  GetWindowRect(text, &area);
  OffsetRect(&area, -frame.left, -frame.top);
  const std::vector<int> tops = TextLineTops(picture, area);
  ASSERT_GE(tops.size(), 5u) << "title and paragraphs";
  std::vector<int> pitches;
  for (size_t i = 2; i < tops.size(); ++i) pitches.push_back(tops[i] - tops[i - 1]);  // after the title
  const int linePitch = *std::min_element(pitches.begin(), pitches.end());
  const int breaks = static_cast<int>(
      std::count_if(pitches.begin(), pitches.end(), [&](int pitch) { return pitch >= linePitch + 5; }));
  std::string listed;
  for (int pitch : pitches) listed += std::to_string(pitch) + " ";
  EXPECT_EQ(breaks, 2) << "line pitches after the title: " << listed;
}

// A window of the viewer's process (not ours) of this class, visible.
struct FoundWindow {
  const char* className;
  HWND window = nullptr;
};

BOOL CALLBACK FindOtherProcessWindow(HWND top, LPARAM param) {
  auto* found = reinterpret_cast<FoundWindow*>(param);
  DWORD process = 0;
  GetWindowThreadProcessId(top, &process);
  if (process == GetCurrentProcessId() || !IsWindowVisible(top) || ClassOf(top) != found->className) return TRUE;
  found->window = top;
  return FALSE;
}

HWND WaitForOtherProcessWindow(const char* className) {
  for (int i = 0; i < 100; ++i) {
    FoundWindow found{className};
    EnumWindows(FindOtherProcessWindow, reinterpret_cast<LPARAM>(&found));
    if (found.window) return found.window;
    Sleep(100);
  }
  return nullptr;
}

struct ChildSearch {
  std::string className;
  std::string text;  // empty: any
  HWND window = nullptr;
};

BOOL CALLBACK FindChild(HWND child, LPARAM param) {
  auto* search = reinterpret_cast<ChildSearch*>(param);
  char text[128] = {};
  GetWindowTextA(child, text, sizeof text);
  if (ClassOf(child) != search->className || (!search->text.empty() && search->text != text)) return TRUE;
  search->window = child;
  return FALSE;
}

HWND FindChildWindow(HWND parent, const std::string& className, const std::string& text = "") {
  ChildSearch search{className, text};
  EnumChildWindows(parent, FindChild, reinterpret_cast<LPARAM>(&search));
  return search.window;
}

// The viewer's Index lists the keywords of the topic source, and choosing
// one opens its topic.
TEST_F(HelpFileTest, IndexListsTheKeywordsAndOpensTheirTopics) {
  std::ifstream in(OMB_HELP_TOPICS);
  std::string line, title;
  std::map<std::string, std::string> topicOfKeyword;
  size_t keywords = 0;
  while (std::getline(in, line)) {
    if (line.rfind("@title ", 0) == 0) title = line.substr(7);
    if (line.rfind("@keywords ", 0) != 0) continue;
    std::string list = line.substr(10) + ";";
    for (size_t start = 0, end; (end = list.find(';', start)) != std::string::npos; start = end + 1) {
      std::string keyword = list.substr(start, end - start);
      keyword.erase(0, keyword.find_first_not_of(' '));
      if (keyword.empty()) continue;
      topicOfKeyword[keyword] = title;
      ++keywords;
    }
  }
  ASSERT_GT(keywords, 28u);

  std::string seen;
  const TopicTitles titles = ReadTopicTitles(OMB_HELP_TOPICS);
  ASSERT_TRUE(CallHelp([this] { return WinHelpA(owner_, help_.c_str(), HELP_CONTENTS, 0); }));
  ASSERT_TRUE(WaitForTopic(titles.contents, &seen)) << seen;
  for (const char* keyword : {"troubleshooting", "File Export", "install"}) {
    SCOPED_TRACE(keyword);
    // The viewer makes its buttons anew with each topic.
    HWND viewer = FindWindowA("MS_WINHELP", nullptr);
    ASSERT_NE(viewer, nullptr);
    HWND indexButton = FindChildWindow(viewer, "Button", "&Index");
    ASSERT_NE(indexButton, nullptr);
    PostMessageA(indexButton, BM_CLICK, 0, 0);
    HWND sheet = WaitForOtherProcessWindow("#32770");
    ASSERT_NE(sheet, nullptr);
    HWND list = nullptr;
    for (int i = 0; i < 50 && !list; ++i, Sleep(50)) list = FindChildWindow(sheet, "ListBox");
    ASSERT_NE(list, nullptr);
    const LRESULT count = SendMessageA(list, LB_GETCOUNT, 0, 0);
    EXPECT_EQ(static_cast<size_t>(count), keywords);
    const LRESULT item = SendMessageA(list, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                      reinterpret_cast<LPARAM>(keyword));
    ASSERT_GE(item, 0) << "not in the Index";
    SendMessageA(list, LB_SETCURSEL, item, 0);
    PostMessageA(FindChildWindow(sheet, "Button", "OK"), BM_CLICK, 0, 0);
    EXPECT_TRUE(WaitForTopic(topicOfKeyword.at(keyword), &seen)) << "the viewer shows:\n" << seen;
  }
}

}  // namespace

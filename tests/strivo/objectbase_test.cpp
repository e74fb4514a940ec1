/*
 * Checks CObjBase: the parent and child tree with its paths, searches and ticks, the listener
 * links, and settings read through the tree from an ini file. TypedObj gives an object its name,
 * type and flags and records the ticks and events that reach it. The objects are linked by plain
 * pointers and many live on the stack, so the tests mostly unlink them by hand; two tests leave
 * that to the destructors on purpose.
 */
#include "objectbase.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base_trace_capture.h"
#include "debugtrace.h"
#include "inifile.h"

namespace {

class TypedObj : public CObjBase {
 public:
  explicit TypedObj(const char* name, int type = 0, uint32_t flags = 0) {
    m_strName = name;
    m_nObjType = type;
    m_dwFlags = flags;
  }
  int OnTick() override {
    ++ticks;
    // The base method carries the tick on to the children; without this call the pass would stop
    // at the first TypedObj.
    return CObjBase::OnTick();
  }
  int OnEvent(CObjBase* source, int event) override {
    events.emplace_back(source, event);
    // The base OnEvent is left out on purpose, because it traces a line and returns -1.
    return 0;
  }
  int ticks = 0;
  std::vector<std::pair<CObjBase*, int>> events;
};

// Compares whole lines, so the number before the bar must match as well.
bool HasMessage(const std::vector<std::string>& lines, const std::string& text) {
  for (const std::string& l : lines)
    if (l == text) return true;
  return false;
}

// app / cam1 / dev
class TreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The two links are made from opposite ends, AddChild by the parent and SetParent by the
    // child, and must give the same kind of tree.
    ASSERT_EQ(app.AddChild(&cam1), 0);
    ASSERT_EQ(dev.SetParent(&cam1), 0);
  }
  // Results are not checked, because a test may already have changed these links.
  void TearDown() override {
    cam1.RemoveChild(&dev);
    app.RemoveChild(&cam1);
  }
  TypedObj app{"app"};
  TypedObj cam1{"cam1"};
  // Type 7 sets dev apart from app and cam1, which have type 0, in the searches by type.
  TypedObj dev{"dev", 7};
};

TEST_F(TreeTest, ObjectPath) {
  EXPECT_EQ(dev.GetObjectPath(), "app/cam1/dev");
  EXPECT_EQ(app.GetObjectPath(), "app");
  // An object without a name drops out of the path together with its slash, while the parent links
  // stay as they are.
  app.SetObjectName("");
  EXPECT_EQ(dev.GetObjectPath(), "cam1/dev");
  EXPECT_EQ(dev.GetParent(), &cam1);
}

TEST_F(TreeTest, FindObjectRewritesThePath) {
  // The path goes in and out: the part used up by the search is cut off the front. Type 0 accepts
  // any object, so the search stops at cam1 and leaves dev/x.
  CStringEx path = "cam1/dev/x";
  EXPECT_EQ(app.FindObject(path, 0), &cam1);
  EXPECT_EQ(path, "dev/x");

  path = "cam1/dev/x";
  // cam1 is not of type 7, so the search follows the path one level further and leaves only x.
  EXPECT_EQ(app.FindObject(path, 7), &dev);
  EXPECT_EQ(path, "x");

  path = "app/cam1";  // "app" names no child of app: skipped
  EXPECT_EQ(app.FindObject(path, 0), &cam1);
  EXPECT_EQ(path, "");

  path = "CAM1";  // names match ignoring case
  EXPECT_EQ(app.FindObject(path, 0), &cam1);

  path = "nothing/here";
  EXPECT_EQ(app.FindObject(path, 0), nullptr);
  // A failed search leaves the path untouched.
  EXPECT_EQ(path, "nothing/here");
  path = "";
  EXPECT_EQ(app.FindObject(path, 0), nullptr);
  path = "cam1";
  EXPECT_EQ(dev.FindObject(path, 0), nullptr);  // no children
}

TEST_F(TreeTest, FindObjectByTypePrefersDirectChildren) {
  TypedObj early{"early"};
  TypedObj grandchild{"gc", 9};
  TypedObj direct{"direct", 9};
  // early is added before direct and holds a match of its own, so a plain depth-first search would
  // return grandchild first.
  ASSERT_EQ(early.AddChild(&grandchild), 0);
  ASSERT_EQ(app.AddChild(&early), 0);
  ASSERT_EQ(app.AddChild(&direct), 0);
  EXPECT_EQ(app.FindObjectByType(9), &direct);
  EXPECT_EQ(app.FindObjectByType(7), &dev);  // depth-first below the children
  EXPECT_EQ(app.FindObjectByType(99), nullptr);
  // The search covers only what lies below the object, not the object itself.
  EXPECT_EQ(dev.FindObjectByType(7), nullptr);
  app.RemoveChild(&direct);
  EXPECT_EQ(app.FindObjectByType(9), &grandchild);
  app.RemoveChild(&early);
  early.RemoveChild(&grandchild);
}

TEST_F(TreeTest, ChildLinkFailuresAreTraced) {
  BaseTraceCapture trace;
  const long asserts = CdtAssertCount();
  EXPECT_EQ(app.AddChild(&cam1), -1);
  EXPECT_EQ(app.AddChild(nullptr), -1);
  // dev still belongs to cam1; a new parent is refused until that link is removed.
  EXPECT_EQ(dev.SetParent(&app), -1);
  EXPECT_EQ(dev.RemoveChild(&app), -1);    // dev has no child list
  EXPECT_EQ(app.RemoveChild(&dev), -1);    // a grandchild is not a child
  const std::vector<std::string> lines = trace.Take();
  EXPECT_TRUE(HasMessage(lines, "3|child has exists,thisObjType=0,objType=0"));
  EXPECT_TRUE(HasMessage(lines, "3|AddChild obj=NULL"));
  EXPECT_TRUE(HasMessage(lines, "3|m_lstChild is NULL"));
  EXPECT_TRUE(HasMessage(lines, "3|invalid child"));
  // The address in this line differs from run to run, so only the text around it is compared.
  bool parent_trace = false;
  for (const std::string& l : lines)
    parent_trace |= l.rfind("3|m_parent=0x", 0) == 0 && l.find(",is not NULL") != std::string::npos;
  EXPECT_TRUE(parent_trace);
  EXPECT_GT(CdtAssertCount(), asserts);
}

TEST_F(TreeTest, RemovedChildCanBeReparented) {
  EXPECT_EQ(cam1.RemoveChild(&dev), 0);
  // RemoveChild must clear the parent pointer, or the SetParent that follows would be refused.
  EXPECT_EQ(dev.GetParent(), nullptr);
  EXPECT_EQ(dev.SetParent(&app), 0);
  EXPECT_EQ(dev.GetObjectPath(), "app/dev");
  EXPECT_EQ(app.RemoveChild(&dev), 0);
  EXPECT_EQ(dev.SetParent(&cam1), 0);
}

TEST_F(TreeTest, TickSkipsObjectsWithTheirOwnTick) {
  TypedObj own{"own", kObjTypeBaseThread, kObjFlagOwnTick};
  TypedObj below_own{"below"};
  ASSERT_EQ(own.AddChild(&below_own), 0);
  ASSERT_EQ(cam1.AddChild(&own), 0);
  // The pass goes from app through cam1 to dev. It leaves out own and everything below it, so
  // below_own gets no tick although it lacks the flag.
  EXPECT_EQ(app.OnTick(), 0);
  EXPECT_EQ(cam1.ticks, 1);
  EXPECT_EQ(dev.ticks, 1);
  EXPECT_EQ(own.ticks, 0);
  EXPECT_EQ(below_own.ticks, 0);
  cam1.RemoveChild(&own);
  own.RemoveChild(&below_own);
}

TEST(ObjectListeners, NotifyReachesEveryListener) {
  TypedObj source{"src"};
  TypedObj a{"a"}, b{"b"};
  // Fails because no listener was ever added; once a list has been made, even an empty one gives
  // 0.
  EXPECT_EQ(source.NotifyListeners(3), -1);
  ASSERT_EQ(source.AddListener(&a), 0);
  ASSERT_EQ(source.AddListener(&b), 0);
  EXPECT_EQ(source.NotifyListeners(3), 0);
  ASSERT_EQ(a.events.size(), 1u);
  EXPECT_EQ(a.events[0], std::make_pair(static_cast<CObjBase*>(&source), 3));
  ASSERT_EQ(b.events.size(), 1u);
  EXPECT_EQ(source.RemoveListener(&a), 0);
  // A second removal finds nothing and fails, so a listener is held once per AddListener.
  EXPECT_EQ(source.RemoveListener(&a), -1);
  source.NotifyListeners(4);
  EXPECT_EQ(a.events.size(), 1u);
  EXPECT_EQ(b.events.size(), 2u);
  EXPECT_EQ(source.RemoveAllListeners(), 0);
  EXPECT_EQ(source.NotifyListeners(5), 0);  // the list exists but is empty
}

TEST(ObjectListeners, BaseOnEventTracesAndFails) {
  BaseTraceCapture trace;
  CObjBase plain;
  CObjBase source;
  EXPECT_EQ(plain.OnEvent(&source, 1), -1);
  const std::vector<std::string> lines = trace.Take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("5|CObjBase::OnEvent,src=0x", 0), 0u);
  // Nothing follows the equals sign, as the text for this event is empty.
  EXPECT_EQ(lines[0].substr(lines[0].size() - 5), ",evt=");
}

TEST(ObjectListeners, DestructionUndoesLinksOnBothSides) {
  TypedObj source{"src"};
  TypedObj keep{"keep"};
  {
    // Dies at the end of the block while source lives on, so its destructor has to take it off the
    // list of source.
    TypedObj listener{"gone"};
    source.AddListener(&listener);
    source.AddListener(&keep);
  }
  source.NotifyListeners(1);  // must not reach the destroyed listener
  EXPECT_EQ(keep.events.size(), 1u);

  auto* src2 = new TypedObj("src2");
  src2->AddListener(&keep);
  // The opposite case: the source dies first, and keep must not be left with a pointer to freed
  // memory.
  delete src2;  // keep's source list forgets it
  source.RemoveAllListeners();
  EXPECT_EQ(keep.DetachFromSources(), 0);
}

TEST(ObjectTree, DestroyedObjectsLeaveTheTree) {
  TypedObj root{"root"};
  auto* child = new TypedObj("child");
  // Outlives its parent, so deleting child must reset this object's parent pointer as well as
  // leave the list of root.
  TypedObj grandchild{"gc"};
  ASSERT_EQ(root.AddChild(child), 0);
  ASSERT_EQ(child->AddChild(&grandchild), 0);
  delete child;
  EXPECT_EQ(grandchild.GetParent(), nullptr);
  EXPECT_EQ(root.OnTick(), 0);  // no stale child is ticked
  CStringEx path = "child";
  EXPECT_EQ(root.FindObject(path, 0), nullptr);
}

TEST(ObjectSettings, NearestIniFileAndDefaults) {
  TypedObj root{"app"};
  TypedObj cam{"cam1"};
  ASSERT_EQ(root.AddChild(&cam), 0);
  // With no ini file anywhere up the tree, reads give the caller's default and writes fail with
  // -1.
  EXPECT_EQ(cam.GetIniFile(), nullptr);
  EXPECT_EQ(cam.GetConfigInt("fps", 25), 25);
  EXPECT_EQ(cam.SetConfigInt("fps", 30), -1);
  EXPECT_EQ(cam.GetConfigString("name", "dflt"), "dflt");
  EXPECT_EQ(cam.SetConfigString("name", "x"), -1);

  CIniFile ini;
  // Set on root only; cam finds it by going up through its parents.
  root.SetIniFile(&ini);
  EXPECT_EQ(cam.GetIniFile(), &ini);
  EXPECT_EQ(cam.SetConfigInt("fps", 30), 0);
  EXPECT_EQ(cam.SetConfigString("name", "front door"), 0);
  // The section is the object path and the key is the setting name, so objects sharing a file do
  // not mix their values.
  EXPECT_EQ(ini.GetInt("app/cam1", "fps", 0), 30);
  EXPECT_EQ(cam.GetConfigInt("fps", 0), 30);
  EXPECT_EQ(cam.GetConfigString("name", ""), "front door");
  EXPECT_EQ(root.GetConfigInt("fps", -2), -2);  // another section
  root.RemoveChild(&cam);
}

TEST(ObjectBase, MainAppAndDefaults) {
  CObjBase app;
  EXPECT_EQ(CObjBase::GetMainApp(), nullptr);
  CObjBase::SetMainApp(&app);
  EXPECT_EQ(CObjBase::GetMainApp(), &app);
  // The pointer is shared by the whole program and app is local, so it is cleared before app goes
  // away.
  CObjBase::SetMainApp(nullptr);
  EXPECT_EQ(app.GetObjectType(), 0);
  EXPECT_EQ(app.GetFlags(), 0u);
  EXPECT_EQ(app.GetObjectName(), "");
  EXPECT_EQ(app.InitInstance(), 0);
  EXPECT_EQ(app.ExitInstance(), 0);
  EXPECT_STREQ(CObjBase::GetEventText(12), "");
}

}  // namespace

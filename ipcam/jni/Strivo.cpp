// The library's load-time hook (there is no application object on this platform).
namespace {
struct CStrivoApp {
  CStrivoApp() {}
};
CStrivoApp theApp;
}  // namespace

// The library's application object: one instance, made when the library is
// loaded and destroyed when it is unloaded. It does nothing else.
namespace {

class CVyrBaseApp {
 public:
  CVyrBaseApp() { InitInstance(); }
  bool InitInstance() { return true; }
};

CVyrBaseApp theApp;

}  // namespace

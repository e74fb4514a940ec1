#pragma once
// CSdkThreads: the threads every camera device of the process shares (the
// main object, the name resolver and the helper thread that deletes
// connectors and channels), started with the first use and stopped after the
// last.

class CSdkThreads {
 public:
  static void AddRef();
  static void Release();
  static int UseCount();

 private:
  static int StartSdkThread();
  static int StopSdkThread();
};

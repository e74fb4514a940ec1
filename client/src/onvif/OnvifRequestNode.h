#pragma once
// What requesters use of the ONVIF request manager. UI thread only.
#include <string>

class KeyValueEx;
class OnvifListener;

class OnvifRequestNode {
 public:
  virtual ~OnvifRequestNode() = default;
  // Queues the request behind the listener's earlier ones. Adds "__OnvifUrl"
  // and "__OnvifCommand" to the bag and, when queued, takes its whole
  // content (the bag is left empty). 0 queued; -1 for a null listener (bag
  // untouched) or a listener that cancelled and whose last job still runs.
  virtual int Submit(OnvifListener* listener, std::string url, std::string command, KeyValueEx& bag) = 0;
  // From now on the listener gets no result and its queued requests are
  // dropped; a pull of its that the camera holds ends at once (its
  // connection shut down), any other running request runs to its end. Every
  // listener calls it before it goes. -1 when it has no work.
  virtual int Cancel(OnvifListener* listener) = 0;
};

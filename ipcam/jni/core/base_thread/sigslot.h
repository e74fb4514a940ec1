#pragma once
// Typed signals and slots. A signal is a member of the object that raises an
// event; a slot is a member function of an object deriving from has_slots.
// Emission calls every connection in connection order, synchronously, on the
// emitting thread. Destroying either side removes every connection between the
// two.
//
// Removal during an emission (of any connection, by disconnect, by destroying a
// slot object or by disconnect_all) only marks the connection dead; the dead
// ones are deleted when the outermost emission of that signal ends. So a slot
// may destroy other connected objects without leaving the walk on a freed node,
// and the visit order of the remaining connections is kept.
//
// Only multi_threaded_local takes a lock (recursive, one per object).
#include <list>
#include <mutex>
#include <set>

namespace sigslot {

class single_threaded {
 public:
  virtual ~single_threaded() = default;
  virtual void lock() {}
  virtual void unlock() {}
};

class multi_threaded_local {
 public:
  multi_threaded_local() = default;
  // Each object has its own lock; copies do not share it.
  multi_threaded_local(const multi_threaded_local&) {}
  multi_threaded_local& operator=(const multi_threaded_local&) { return *this; }
  virtual ~multi_threaded_local() = default;
  virtual void lock() { cs_.lock(); }
  virtual void unlock() { cs_.unlock(); }

 private:
  std::recursive_mutex cs_;
};

template <class mt_policy>
class policy_lock {
 public:
  explicit policy_lock(mt_policy* p) : p_(p) { p_->lock(); }
  ~policy_lock() { p_->unlock(); }
  policy_lock(const policy_lock&) = delete;
  policy_lock& operator=(const policy_lock&) = delete;

 private:
  mt_policy* p_;
};

class has_slots_interface;

// What a slot object may ask of a signal. Never deleted through this type.
class _signal_base_interface {
 public:
  virtual void slot_disconnect(has_slots_interface* pslot) = 0;
  virtual void slot_duplicate(const has_slots_interface* poldslot, has_slots_interface* pnewslot) = 0;

 protected:
  ~_signal_base_interface() = default;
};

// What a signal may ask of a slot object.
class has_slots_interface {
 public:
  virtual void signal_connect(_signal_base_interface* sender) = 0;
  virtual void signal_disconnect(_signal_base_interface* sender) = 0;
  virtual ~has_slots_interface() = default;
  virtual void disconnect_all() = 0;
};

template <class mt_policy = multi_threaded_local>
class has_slots : public has_slots_interface, public mt_policy {
 public:
  has_slots() = default;
  // A copy gets duplicates of every connection of the original.
  has_slots(const has_slots& hs) : has_slots_interface(), mt_policy() {
    policy_lock<mt_policy> lock(this);
    for (_signal_base_interface* s : hs.senders_) {
      s->slot_duplicate(&hs, this);
      senders_.insert(s);
    }
  }
  has_slots& operator=(const has_slots&) = delete;
  ~has_slots() override { disconnect_all(); }

  void signal_connect(_signal_base_interface* sender) override {
    policy_lock<mt_policy> lock(this);
    senders_.insert(sender);
  }
  void signal_disconnect(_signal_base_interface* sender) override {
    policy_lock<mt_policy> lock(this);
    senders_.erase(sender);
  }
  void disconnect_all() override {
    policy_lock<mt_policy> lock(this);
    // slot_disconnect never calls back into this object, so the set stays put.
    for (_signal_base_interface* s : senders_) s->slot_disconnect(this);
    senders_.clear();
  }

  // For tests: how many distinct signals this object is connected to.
  size_t sender_count() {
    policy_lock<mt_policy> lock(this);
    return senders_.size();
  }

 private:
  std::set<_signal_base_interface*> senders_;
};

// One connection of a signal with arguments Args... .
template <class... Args>
class _connection_base {
 public:
  virtual ~_connection_base() = default;
  virtual has_slots_interface* get_destination() const = 0;
  virtual void emit(Args... args) = 0;
  virtual _connection_base* clone() = 0;
  virtual _connection_base* duplicate(has_slots_interface* pnewdest) = 0;

  bool dead = false;  // removed during an emission; deleted after it
};

template <class dest_type, class... Args>
class _connection : public _connection_base<Args...> {
 public:
  using pmf = void (dest_type::*)(Args...);
  _connection(dest_type* pobject, pmf pmemfun)
      : pobject_(pobject ? static_cast<has_slots_interface*>(pobject) : nullptr), pmemfun_(pmemfun) {}

  has_slots_interface* get_destination() const override { return pobject_; }
  void emit(Args... args) override { (static_cast<dest_type*>(pobject_)->*pmemfun_)(args...); }
  _connection_base<Args...>* clone() override { return new _connection(pobject_, pmemfun_); }
  // The new object may still be under construction (a copied slot object), so
  // it is kept as its base and seen as dest_type only when called.
  _connection_base<Args...>* duplicate(has_slots_interface* pnewdest) override {
    return new _connection(pnewdest, pmemfun_);
  }

 private:
  _connection(has_slots_interface* pobject, pmf pmemfun) : pobject_(pobject), pmemfun_(pmemfun) {}

  has_slots_interface* pobject_;  // the destination; not owned
  pmf pmemfun_;
};

template <class mt_policy>
class _signal_base : public _signal_base_interface, public mt_policy {};

// The signal of any arity; signal0..signal3 below name it as the runtime does.
template <class mt_policy, class... Args>
class _signal_base_n : public _signal_base<mt_policy> {
 public:
  using connection = _connection_base<Args...>;

  _signal_base_n() = default;
  _signal_base_n(const _signal_base_n& s) : _signal_base<mt_policy>() {
    policy_lock<mt_policy> lock(&const_cast<_signal_base_n&>(s));
    for (connection* c : s.connected_slots_) {
      if (c->dead) continue;
      c->get_destination()->signal_connect(this);
      connected_slots_.push_back(c->clone());
    }
  }
  _signal_base_n& operator=(const _signal_base_n&) = delete;
  ~_signal_base_n() { disconnect_all(); }

  bool is_empty() {
    policy_lock<mt_policy> lock(this);
    for (connection* c : connected_slots_)
      if (!c->dead) return false;
    return true;
  }

  // Removes every connection; every connected object forgets this signal.
  void disconnect_all() {
    policy_lock<mt_policy> lock(this);
    for (connection* c : connected_slots_) {
      if (c->dead) continue;
      if (has_slots_interface* d = c->get_destination()) d->signal_disconnect(this);
      remove(c);
    }
    sweep();
  }

  // Removes the first connection to pclass. The object forgets this signal only
  // when that was its last connection here.
  void disconnect(has_slots_interface* pclass) {
    policy_lock<mt_policy> lock(this);
    bool removed = false;
    bool more = false;
    for (connection* c : connected_slots_) {
      if (c->dead || c->get_destination() != pclass) continue;
      if (!removed) {
        remove(c);
        removed = true;
      } else {
        more = true;
        break;
      }
    }
    sweep();
    if (removed && !more) pclass->signal_disconnect(this);
  }

  void slot_disconnect(has_slots_interface* pslot) override {
    policy_lock<mt_policy> lock(this);
    for (connection* c : connected_slots_)
      if (!c->dead && c->get_destination() == pslot) remove(c);
    sweep();
  }

  void slot_duplicate(const has_slots_interface* oldtarget, has_slots_interface* newtarget) override {
    policy_lock<mt_policy> lock(this);
    auto end = connected_slots_.end();
    auto last = end;
    if (!connected_slots_.empty()) last = std::prev(end);
    if (last == end) return;
    // Walk only the entries that existed before; the duplicates go behind them.
    for (auto it = connected_slots_.begin();; ++it) {
      connection* c = *it;
      if (!c->dead && c->get_destination() == oldtarget) connected_slots_.push_back(c->duplicate(newtarget));
      if (it == last) break;
    }
  }

  // Number of live connections (tests).
  size_t connection_count() {
    policy_lock<mt_policy> lock(this);
    size_t n = 0;
    for (connection* c : connected_slots_)
      if (!c->dead) ++n;
    return n;
  }

 protected:
  template <class desttype>
  void connect_impl(desttype* pclass, void (desttype::*pmemfun)(Args...)) {
    policy_lock<mt_policy> lock(this);
    connected_slots_.push_back(new _connection<desttype, Args...>(pclass, pmemfun));
    pclass->signal_connect(this);
  }

  void emit_impl(Args... args) {
    policy_lock<mt_policy> lock(this);
    ++emitting_;
    auto it = connected_slots_.begin();
    auto end = connected_slots_.end();
    while (it != end) {
      auto next = std::next(it);
      // Nodes are not unlinked while emitting, so `next` stays valid whatever
      // the slot removes.
      if (!(*it)->dead) (*it)->emit(args...);
      it = next;
    }
    --emitting_;
    sweep();
  }

 private:
  void remove(connection* c) {
    c->dead = true;
    needs_sweep_ = true;
  }
  void sweep() {
    if (emitting_ > 0 || !needs_sweep_) return;
    needs_sweep_ = false;
    for (auto it = connected_slots_.begin(); it != connected_slots_.end();) {
      if ((*it)->dead) {
        delete *it;
        it = connected_slots_.erase(it);
      } else {
        ++it;
      }
    }
  }

  std::list<connection*> connected_slots_;  // owned, oldest first
  int emitting_ = 0;                         // nesting depth of emit on this signal
  bool needs_sweep_ = false;
};

template <class mt_policy = multi_threaded_local>
class signal0 : public _signal_base_n<mt_policy> {
 public:
  template <class desttype>
  void connect(desttype* pclass, void (desttype::*pmemfun)()) {
    this->connect_impl(pclass, pmemfun);
  }
  void emit() { this->emit_impl(); }
  void operator()() { emit(); }
};

template <class arg1_type, class mt_policy = multi_threaded_local>
class signal1 : public _signal_base_n<mt_policy, arg1_type> {
 public:
  template <class desttype>
  void connect(desttype* pclass, void (desttype::*pmemfun)(arg1_type)) {
    this->connect_impl(pclass, pmemfun);
  }
  void emit(arg1_type a1) { this->emit_impl(a1); }
  void operator()(arg1_type a1) { emit(a1); }
};

template <class arg1_type, class arg2_type, class mt_policy = multi_threaded_local>
class signal2 : public _signal_base_n<mt_policy, arg1_type, arg2_type> {
 public:
  template <class desttype>
  void connect(desttype* pclass, void (desttype::*pmemfun)(arg1_type, arg2_type)) {
    this->connect_impl(pclass, pmemfun);
  }
  void emit(arg1_type a1, arg2_type a2) { this->emit_impl(a1, a2); }
  void operator()(arg1_type a1, arg2_type a2) { emit(a1, a2); }
};

template <class arg1_type, class arg2_type, class arg3_type, class mt_policy = multi_threaded_local>
class signal3 : public _signal_base_n<mt_policy, arg1_type, arg2_type, arg3_type> {
 public:
  template <class desttype>
  void connect(desttype* pclass, void (desttype::*pmemfun)(arg1_type, arg2_type, arg3_type)) {
    this->connect_impl(pclass, pmemfun);
  }
  void emit(arg1_type a1, arg2_type a2, arg3_type a3) { this->emit_impl(a1, a2, a3); }
  void operator()(arg1_type a1, arg2_type a2, arg3_type a3) { emit(a1, a2, a3); }
};

// Names of the per-arity bases as the runtime spells them.
template <class mt_policy = multi_threaded_local>
using _signal_base0 = _signal_base_n<mt_policy>;
template <class a1, class mt_policy = multi_threaded_local>
using _signal_base1 = _signal_base_n<mt_policy, a1>;
template <class a1, class a2, class mt_policy = multi_threaded_local>
using _signal_base2 = _signal_base_n<mt_policy, a1, a2>;
template <class a1, class a2, class a3, class mt_policy = multi_threaded_local>
using _signal_base3 = _signal_base_n<mt_policy, a1, a2, a3>;

}  // namespace sigslot

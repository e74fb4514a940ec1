/*
 * Runs a device's text commands over one channel and turns each outcome into a result code. Login
 * opens the channel and SetChannel picks the stream name that builders may receive. RunCommand
 * obtains a command set through StartOperation, and RunOn has the builder fill it, sends it and
 * judges the reply. The set is owned here and replaced by CreateCommandSet, so a pointer to it
 * must not be kept past the next call.
 */
#include "qxpprotocol.h"

#include <cstring>
#include <new>

#include "qxpcommandsetalt.h"

namespace kxnet {

CQxpProtocol::~CQxpProtocol() {
  delete m_commandSet;
  m_commandSet = nullptr;
  // The base closes and deletes the channel.
}

int CQxpProtocol::Login(KX_HANDLE session, const KX_LOGIN_INFO* login) {
  // A channel that already exists is reused, so one made ahead of the login stays the one that
  // others hold.
  if (m_qxpChannel == nullptr) m_qxpChannel = new (std::nothrow) CQxpChannelOverRtsp();
  if (m_qxpChannel == nullptr) return 1;
  const int r = m_qxpChannel->OpenQxp(session, login);
  if (r == 0) m_loggedIn = 1;
  return r;
}

int CQxpProtocol::SetChannel(CKxString channel) {
  if (m_qxpChannel == nullptr) return -1;
  m_qxpChannel->SetStreamName(channel.str());
  return 0;
}

CQxpCommandSet* CQxpProtocol::CreateCommandSet() {
  if (m_qxpChannel == nullptr) return nullptr;
  delete m_commandSet;
  // Cleared at once, because an unknown version assigns nothing below and the destructor would
  // otherwise delete the old set twice.
  m_commandSet = nullptr;
  // Exact comparison: a version with any other character gets no set.
  const std::string version = m_qxpChannel->GetProtocolVersion();
  if (version == "2.0") {
    m_commandSet = new (std::nothrow) CQxpCommandSet();
  } else if (version == "3.0") {
    m_commandSet = new (std::nothrow) CQxpCommandSetAlt();
  }
  return m_commandSet;
}

int CQxpProtocol::StartOperation(CQxpCommandSet** set) {
  if (m_loggedIn == 0) return kNotLoggedIn;
  *set = CreateCommandSet();
  return *set != nullptr ? 0 : kFailed;
}

int CQxpProtocol::RunCommand(bool withChannel, const Builder& build, const Copier& copy) {
  CQxpCommandSet* set = nullptr;
  if (const int r = StartOperation(&set); r != 0) return r;
  return RunOn(set, withChannel, build, copy);
}

int CQxpProtocol::RunOn(CQxpCommandSet* set, bool withChannel, const Builder& build, const Copier& copy) {
  const CKxString channel = withChannel ? CKxString(m_qxpChannel->GetStreamName()) : CKxString();
  build(*set, channel);
  // A refused builder or a value with a line break: nothing goes out.
  if (!set->Sendable()) return kFailed;
  std::string reply;
  m_qxpChannel->SendQxpCmd(set, &reply, 1);
  if (set->IsSuccess(CKxString(reply)) == 0) return kFailed;
  // Runs only after the reply has passed, so a failed command leaves the copier's target alone.
  if (copy) copy(*set);
  return 0;
}

void CQxpProtocol::CopyResultText(char* out, const CKxString& text) {
  size_t n = static_cast<size_t>(text.GetLength());
  if (n > kResultSize - 1) n = kResultSize - 1;
  memcpy(out, text.str().data(), n);
  out[n] = '\0';
}

}  // namespace kxnet

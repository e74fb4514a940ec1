// CameraDeviceImpl: where connectors and channels come from and go to.
#include "cameradeviceimpl.h"
#include "channelsock.h"
#include "connectorsock.h"

IConnector* CameraDeviceImpl::NewConnector(const IParamSet* params) { return CConnectorFactory::Create(params); }

// The helper thread stops and deletes it.
void CameraDeviceImpl::DeleteConnector(IConnector*& connector) { CConnectorFactory::Destroy(connector); }

IChannel* CameraDeviceImpl::NewChannel(IConnector* connector) { return CChannelFactory::Create(connector); }

// The helper thread deletes it, and its RTSP client with it.
void CameraDeviceImpl::DeleteChannel(IChannel*& channel) { CChannelFactory::Destroy(channel); }

#ifndef DEVICECONFIG_H
#define DEVICECONFIG_H
/* The device configuration library: configuration pages of a device, the
 * address change of devices found on the LAN, and PTZ control and image
 * settings of the channels of a LAN NVR.
 *
 * This stand-in has no configuration pages of its own (DC_CreateDlg gives
 * none, unless a test's page maker of the control header makes them) and
 * changes no device address. PTZ_Control is recorded and traced: no
 * NVR-channel PTZ command is known to it. NVR_Config answers through the
 * device network library's NVR session (kx_net) with the address, port, user
 * and password of the last PTZ_SetDeviceInfo: one session per request.
 * Passwords are kept in memory only and never traced. Every call may come
 * from any thread. */
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define DC_API __attribute__((visibility("default")))

/* PTZ control codes. */
#define DC_PTZ_UP 0x40000001
#define DC_PTZ_DOWN 0x40000002
#define DC_PTZ_LEFT 0x40000003
#define DC_PTZ_RIGHT 0x40000004
#define DC_PTZ_FOCUS_NEAR 0x40000009
#define DC_PTZ_FOCUS_FAR 0x4000000A
#define DC_PTZ_ZOOM_OUT 0x4000000B
#define DC_PTZ_ZOOM_IN 0x4000000C
#define DC_PTZ_IRIS_CLOSE 0x4000000D
#define DC_PTZ_IRIS_OPEN 0x4000000E
#define DC_PTZ_AUTO 0x40000010

/* NVR_Config commands: get image settings (data: 32-bit channel, length 4;
 * one 8-byte answer) and set them (12 bytes: channel, then the 8 image
 * bytes; one answer). */
#define DC_NVR_GET_IMAGE 0x50000010
#define DC_NVR_SET_IMAGE 0x60000010
#define DC_NVR_IMAGE_SIZE 8

/* (command, data, length, user): once per answer, on a library thread; the
 * data is valid during the call only. */
typedef void (*NvrConfigCallback)(int32_t command, const void* data, int32_t length, void* user);

DC_API void DC_SetLanguage(int32_t languageId);
/* A platform window handle (0: none). */
DC_API void DC_SetVideoWnd(uint32_t window);
/* isNvr: 0 camera, 1 NVR. */
DC_API void DC_SetDeviceInfo(const char* address, const char* user, const char* password, int32_t port,
                             int32_t isNvr);
/* The child page `page` of the container; null: the library has no such page. */
DC_API void* DC_CreateDlg(int32_t page, void* container);
DC_API void DC_Destroy(void* sheet);
/* ids: device ids each followed by ","; address: the first one's address.
 * Returns at once; no address is changed (traced). */
DC_API void DC_ModifyDeviceIP(const char* ids, const char* address);

/* Selects the NVR channel (0-based) for PTZ_Control and NVR_Config. */
DC_API void PTZ_SetDeviceInfo(int32_t channel, const char* address, const char* user, const char* password,
                              int32_t port, int32_t one, uint32_t window);
/* press: 1 pressed, 0 released; speed 0-60. Recorded and traced. */
DC_API void PTZ_Control(const char* address, int32_t code, int32_t press, int32_t speed);
/* Network messages of the library to the PTZ window: none are posted. 0. */
DC_API int32_t PTZ_OnNetMessage(uintptr_t wParam, intptr_t lParam);
/* 0 when the request was taken: its answer (the 8 image bytes: read, or as
 * written) comes once on a worker thread, or, when the NVR fails, nothing
 * comes and the failure is traced. -1 when refused at once (bad command,
 * length, data or callback; no usable device from PTZ_SetDeviceInfo), traced
 * and never answered. */
DC_API int32_t NVR_Config(int32_t command, const void* data, int32_t length, NvrConfigCallback callback,
                          void* user);

#ifdef __cplusplus
}
#endif
#endif

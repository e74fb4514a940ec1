#ifndef DEVICE_CONFIG_CONTROL_H
#define DEVICE_CONFIG_CONTROL_H
/* Test-only control of the device configuration library: what it was given,
 * the PTZ controls it recorded, scripted NVR_Config answers and failures,
 * scripted pages. */
#include <stdint.h>

#include "DeviceConfig.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct DCTestDevice {
  char address[128];
  char user[64];
  int32_t passwordSet; /* the password itself is not given out */
  int32_t port;
  int32_t isNvr;       /* DC_SetDeviceInfo: 0/1; PTZ_SetDeviceInfo: the "one" argument */
  int32_t channel;     /* PTZ_SetDeviceInfo only */
  uint32_t window;
} DCTestDevice;

typedef struct DCTestPtzControl {
  char address[128];
  int32_t code;
  int32_t press;
  int32_t speed;
  int32_t channel; /* selected by PTZ_SetDeviceInfo, -1 when none */
} DCTestPtzControl;

/* Forgets everything: settings, records, scripts. Waits for answers in flight. */
DC_API void DCTest_Reset(void);
DC_API int32_t DCTest_Language(void);
DC_API uint32_t DCTest_VideoWnd(void);
/* 1 and the last DC_SetDeviceInfo / PTZ_SetDeviceInfo, 0 when none yet. */
DC_API int32_t DCTest_DeviceInfo(DCTestDevice* out);
DC_API int32_t DCTest_PtzDevice(DCTestDevice* out);
/* True when the given password is the one kept for the PTZ device. */
DC_API int32_t DCTest_PtzPasswordIs(const char* password);
DC_API int32_t DCTest_PtzControlCount(void);
DC_API int32_t DCTest_PtzControl(int32_t index, DCTestPtzControl* out);
/* Names of the calls so far ("DC_SetLanguage", ...), one a line, into out. */
DC_API int32_t DCTest_Calls(char* out, int32_t size);
/* DC_CreateDlg asks the maker for its pages instead of making none: (page,
 * container, user) -> the page or NULL. NULL removes the maker. */
typedef void* (*DCTestPageMaker)(int32_t page, void* container, void* user);
DC_API void DCTest_SetPageMaker(DCTestPageMaker maker, void* user);
/* Answers of NVR_Config for a command: `data` (length bytes) instead of the
 * NVR session; NULL removes the script. */
DC_API void DCTest_SetNvrAnswer(int32_t command, const void* data, int32_t length);
/* Makes NVR_Config refuse (1) or not (0). */
DC_API void DCTest_FailNvrConfig(int32_t fail);
/* Waits until no NVR_Config answer is in flight; 1, or 0 after timeoutMs. */
DC_API int32_t DCTest_WaitIdle(int32_t timeoutMs);

#ifdef __cplusplus
}
#endif
#endif

/* Calls every function of the device configuration library as a C caller
 * does, and checks what its control header saw. */
#include <stdint.h>
#include <stdio.h>
#include <string.h>

#include "DeviceConfig.h"
#include "device_config_control.h"
#include "check.h"

/* Counts the callbacks, and its address doubles as the user pointer that OnAnswer expects to get
   back. */
static int answers = 0;
static uint8_t answer[8];
static void OnAnswer(int32_t command, const void* data, int32_t length, void* user) {
  CHECK(command == DC_NVR_GET_IMAGE);
  CHECK(length == 8);
  CHECK(user == &answers);
  /* A failed CHECK does not stop the function, so the copy needs its own guard against a wrong
     length. */
  if (length == 8) memcpy(answer, data, 8);
  ++answers;
}

int main(void) {
  DCTest_Reset();
  DC_SetLanguage(1033);
  CHECK(DCTest_Language() == 1033);
  DC_SetVideoWnd(77);
  CHECK(DCTest_VideoWnd() == 77);
  DC_SetDeviceInfo("10.0.0.5", "admin", "pw", 80, 1);
  DCTestDevice d;
  CHECK(DCTest_DeviceInfo(&d) == 1 && strcmp(d.address, "10.0.0.5") == 0 && d.isNvr == 1 && d.passwordSet == 1);
  CHECK(DC_CreateDlg(30, NULL) == NULL);
  DC_Destroy(NULL);
  DC_ModifyDeviceIP("id1,id2,", "10.0.0.9");
  PTZ_SetDeviceInfo(3, "10.0.0.5", "admin", "pw", 80, 1, 88);
  CHECK(DCTest_PtzDevice(&d) == 1 && d.channel == 3 && d.window == 88 && d.port == 80);
  PTZ_Control("10.0.0.5", DC_PTZ_LEFT, 1, 30);
  PTZ_Control("10.0.0.5", DC_PTZ_LEFT, 0, 30);
  CHECK(DCTest_PtzControlCount() == 2);
  DCTestPtzControl c;
  /* The index starts at 0, so 1 is the second call, the one with press 0. PTZ_Control was not
     given channel 3; it comes from the earlier PTZ_SetDeviceInfo. */
  CHECK(DCTest_PtzControl(1, &c) == 1 && c.code == DC_PTZ_LEFT && c.press == 0 && c.channel == 3);
  CHECK(PTZ_OnNetMessage(1, 2) == 0);

  int32_t channel = 3;
  /* Port 0 names no NVR: refused, never answered. */
  PTZ_SetDeviceInfo(3, "10.0.0.5", "admin", "pw", 0, 1, 88);
  CHECK(NVR_Config(DC_NVR_GET_IMAGE, &channel, 4, OnAnswer, &answers) == -1);
  uint8_t scripted[8] = {10, 20, 30, 128, 1, 2, 3, 4};
  DCTest_SetNvrAnswer(DC_NVR_GET_IMAGE, scripted, 8);
  CHECK(NVR_Config(DC_NVR_GET_IMAGE, &channel, 4, OnAnswer, &answers) == 0);
  /* The answer arrives through the callback after NVR_Config has returned, so the test waits for
     idle before it reads answers and answer. A count of exactly 1 also shows that the refused
     request was never answered. */
  CHECK(DCTest_WaitIdle(5000) == 1);
  CHECK(answers == 1);
  CHECK(memcmp(answer, scripted, 8) == 0);
  /* Wrong length for the command. */
  CHECK(NVR_Config(DC_NVR_SET_IMAGE, &channel, 4, OnAnswer, &answers) == -1);

  char calls[1024];
  DCTest_Calls(calls, (int32_t)sizeof calls);
  /* The newline is part of the search, so a longer name that merely begins the same way does not
     match. */
  CHECK(strstr(calls, "DC_ModifyDeviceIP\n") != NULL);
  CHECK(strstr(calls, "PTZ_OnNetMessage\n") != NULL);
  DCTest_Reset();
  return ChecksResult();
}

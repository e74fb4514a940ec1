#ifndef VUMO_AVDATA_H
#define VUMO_AVDATA_H
/*
 * The device data core: set-up and tear-down of the per-device data
 * channels and the pool's abort and replace callbacks. Not exported.
 */
#ifdef __cplusplus
extern "C" {
#endif

/* 0 (also when already initialised), -1 when its lock cannot be made. */
int vumovideodata_init(void);
/* 0; closes every channel first. */
int vumovideodata_deinit(void);
/* Tests: whether the data core is initialised. */
int vumovideodata_initialised(void);

#ifdef __cplusplus
}
#endif
#endif

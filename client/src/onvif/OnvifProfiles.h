#pragma once
// Which profile of a GetProfiles answer is the main stream and which the sub
// stream, by the bounds of each profile's video source configuration.
class _trt__GetProfilesResponse;

enum OnvifProfileKind { kOnvifProfileNeither = 0, kOnvifProfileMain = 1, kOnvifProfileSub = 2 };

// 1 main (the first of the greatest width, with its height), 2 sub (the
// first of the smallest width), 0 neither or an index out of range. When
// both are the same size, index 0 is main and every other index sub. A
// profile without video bounds is never main or sub.
int ClassifyOnvifProfile(const _trt__GetProfilesResponse* response, int index);

#pragma once
// Whether a camera refused a request's login: an HTTP 401, or a SOAP fault
// whose code or subcode is NotAuthorized (any prefix), as the worker puts
// it into the bag.
class KeyValueEx;

bool IsOnvifLoginRefused(int result, const KeyValueEx* bag);

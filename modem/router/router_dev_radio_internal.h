// Between the files of the radio driver; nothing outside them includes it.
#pragma once

// Sends the next queued device request; true when a frame went on air.
bool devRadioDispatchNext();

// What other modules ask of the ulto map store before it is built.
#pragma once

// The ulto map settings file was just replaced by the host: read the ulto map again
// from it and save the store a second later.
void ulto_map_settings_file_changed();

#pragma once
// "zepho --check": loads the show script of the working folder and creates every effect it would create,
// without a window, a GL context or a sound device.
class CSequencer;

// Sets up the file search for the working folder, loads "Script.txt" (loose file or archive), writes the
// script log when the script asks for it, then walks the show as the player would and creates each
// layer and modifier through the factories with its parameters set (never started). The first error's
// text is on stderr. Returns 0 when clean, 1 on error.
int RunScriptCheck();

// The walk over a loaded show: parts in order, each part's start block and then its other time blocks
// in sorted order, every block of every part (END and PARTEND do not stop the check). CREATE makes a
// layer (device none) and sets its parameters ("_" parameters of the start block are forwarded, and
// only CREATE runs there); UPDATE sets parameters on the layer named by its target ("Could not find any
// layer named [%s]." when none); DELETE removes it. The nested operations of scene player layers
// ("MDLPlayer", "DotEffect") create, update and delete modifiers the same way (scene none); other layers
// ignore them, as in the player. UPDATE moves layers and modifiers (MOVE) as the player does, since the
// order decides which of several of one name is found. "Cannot open [%s]" for a missing NEXTLOAD_SAMPLE,
// MUSICSTREAM or MODSTREAM file. No part: "Nothing to be done... check for some missing PART block.". Errors
// are fatal.
void CheckShow(const CSequencer& sequencer);

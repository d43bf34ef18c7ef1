// Linked before the node programs' own code: they see the process's
// environment as the native programs do (VESPERA_FIRE, DISPLAY, TERM ...),
// not emscripten's stand-in.
Module['preRun'] = Module['preRun'] || [];
Module['preRun'].push(function () {
  for (var name in process.env) ENV[name] = process.env[name];
});

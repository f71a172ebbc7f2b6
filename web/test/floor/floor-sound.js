// A sound output that plays silence: what an AudioWorklet costs by itself.
'use strict';
class FloorSound extends AudioWorkletProcessor {
  process(inputs, outputs) {
    for (const channel of outputs[0]) channel.fill(0);
    return true;
  }
}
registerProcessor('floor-sound', FloorSound);

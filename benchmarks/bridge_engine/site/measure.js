// Shared by the shell's page and the bare page: reporting, marks of the phases whose CPU time the
// measuring script reads (it has read it when the mark's request is answered), the time of many calls
// in blocks, and the median time of `runs` runs of `once` (in seconds) after one warm-up run.
//
// The two programs run at the same time and take turns: before each timed block or run a page asks for
// its turn and waits until the other page has done its own block of the same place, so that the two
// measure, one block after the other, on the same machine at the same moment, and neither page runs
// while the other measures.
(() => {
  const who = location.pathname.startsWith('/bare') ? 'bare' : 'shell';
  const post = (name, data) => fetch('/__result/' + name, { method: 'POST', body: JSON.stringify(data) });
  const turn = async () => { await (await post('turn', who)).text(); };
  // The time (in seconds) of `blocks` blocks of `calls` calls of `once`, `width` of them in flight at a
  // time: the median block's time times `blocks`, so that a block that other work on the machine slowed
  // does not count.
  const blocked = async (blocks, calls, width, once) => {
    const times = [];
    for (let b = 0; b < blocks; b++) {
      await turn();
      let next = 0;
      const start = performance.now();
      const worker = async () => { while (next < calls) { next++; await once(); } };
      await Promise.all(Array.from({ length: width }, worker));
      times.push((performance.now() - start) / 1000);
    }
    return times.sort((a, b) => a - b)[blocks >> 1] * blocks;
  };
  window.measure = {
    // 5,000 calls one after the other, and 10,000 kept 64 in flight (the load that sustained event
    // emission puts on the route), each in five blocks.
    sequential: (once) => blocked(5, 1000, 1, once),
    inFlight: (once) => blocked(5, 2000, 64, once),
    // The page's figures, after its last turn (the other page may still be waiting for it).
    send: async (figures) => { await turn(); await post('figures', { ...figures, who }); },
    fail: (e) => post('figures', { error: String(e), who }),
    mark: async (name) => { await (await post('mark', { name, who })).text(); },
    median: async (runs, once) => {
      await turn();
      await once();
      const times = [];
      for (let i = 0; i < runs; i++) {
        if (i > 0) await turn();
        const start = performance.now();
        await once();
        times.push((performance.now() - start) / 1000);
      }
      return times.sort((a, b) => a - b)[runs >> 1];
    },
  };
})();

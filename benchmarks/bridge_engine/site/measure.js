// Shared by the shell's page and the bare page: reporting, marks of the phases whose CPU time the
// measuring script reads (it has read it when the mark's request is answered), and the median time of
// `runs` runs of `once` (in seconds) after one warm-up run.
window.measure = {
  send: (name, data) => fetch('/__result/' + name, { method: 'POST', body: JSON.stringify(data) }),
  mark: async (name) => { await (await fetch('/__result/mark', { method: 'POST', body: JSON.stringify(name) })).text(); },
  median: async (runs, once) => {
    await once();
    const times = [];
    for (let i = 0; i < runs; i++) {
      const start = performance.now();
      await once();
      times.push((performance.now() - start) / 1000);
    }
    return times.sort((a, b) => a - b)[runs >> 1];
  },
};

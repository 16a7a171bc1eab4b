// The demo's script: marks the page as loaded.
document.documentElement.dataset.loaded = "yes";

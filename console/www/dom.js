// A DOM element with its properties and children, for the panes that build
// their content in code.
export function make(tag, props = {}, ...children) {
  const e = Object.assign(document.createElement(tag), props);
  e.append(...children);
  return e;
}

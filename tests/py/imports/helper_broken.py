# A module whose body fails: importing it raises, and it is not left in sys.modules.
print("helper_broken body runs")
raise ValueError("module failed")
